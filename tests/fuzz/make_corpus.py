#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus: hand-made cases (known faults, Japanese names, percent-encoding,
bidi marks, reserved names, files to import, compressed bodies, header values, rows to export) and a few
hundred inputs of the web platform's URL test data.

    tests/fuzz/make_corpus.py [URLTESTDATA_JSON]

The default JSON is ../shared/corpus/urltestdata.json beside the repository. Text is written as UTF-8;
a lone surrogate is written as WTF-8 does (ED A0 80 for U+D800), which the targets read back as such.
"""
import json
import re
import struct
import zlib
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

EMOJI = "\U0001F600"
LONE = "\ud800"

FILE_NAMES = {
    # Qt's boundary finder splits emoji after a Thai letter: the name grew past 255 bytes.
    "thai-emoji": "http://h/%E0%B8%81" + "%F0%9F%98%80" * 64 + ".jpg",
    "thai-emoji-decoded": "http://h/\u0e01" + EMOJI * 64 + ".jpg",
    "devanagari-emoji": "http://h/\u0915" + EMOJI * 70 + ".png",
    "emoji-long": "http://host/" + EMOJI * 100 + ".gif",
    "combining-marks": "http://host/a" + "\u0301" * 200 + ".txt",
    "kana-long": "http://host/" + "\u3042" * 300 + ".png",
    "japanese": "http://host/%E6%97%A5%E6%9C%AC%E8%AA%9E.jpg",
    "japanese-decoded": "http://host/日本語の画像.jpg",
    "japanese-query": "http://host/s?q=%E7%94%BB%E5%83%8F.png",
    "japanese-fullwidth": "http://host/ファイル　名（１）.ｊｐｇ",
    "percent-space": "http://host/a%20b.jpg",
    "percent-twice": "http://host/a%2541.jpg",
    "percent-slash": "http://host/a%2Fb.jpg",
    "percent-control": "http://host/a%0Ab.txt",
    "percent-invalid": "http://host/%FF%FE.bin",
    "percent-truncated": "http://host/%E6%97.txt",
    "percent-dots": "http://host/%2E%2E",
    "bidi-override": "http://host/a\u202egpj.exe",
    "bidi-override-encoded": "http://host/a%E2%80%AEgpj.exe",
    "bidi-isolates": "http://host/\u2067x\u2069.txt",
    "bidi-marks": "http://host/\u200fa\u200e\u061c.txt",
    "reserved-con": "http://host/CON",
    "reserved-nul-txt": "http://host/nul.txt",
    "reserved-com1": "http://host/com1.log",
    "reserved-lpt-superscript": "http://host/LPT\u00b9.txt",
    "reserved-conin": "http://host/CONIN$",
    "reserved-aux-space": "http://host/aux%20.txt",
    "reserved-after-cut": "http://host/CON" + "%20" * 300 + "x",
    "reserved-long-extension": "http://host/nul." + "a" * 300,
    "dots": "http://host/...",
    "trailing-spaces": "http://host/a.txt%20%20",
    "hidden": "http://host/.bashrc",
    "query-characters": "http://host/a<b>c\"d|e*f?.txt",
    "lone-surrogate": "http://host/a" + LONE + ".jpg",
    "data": "data:text/plain,hello",
    "empty-segment": "http://host/dir/",
}

ADDRESSES = {
    # Split by hand: a regular expression refused the lone surrogate and kept one line.
    "lone-surrogate-lines": "http://a.example/\nhttp://b.example/\n" + LONE,
    # Found by fuzz_addressinput: Qt writes it "x:00", which reads back as host "x", port 0.
    "reread-other-address": "x:0%30",
    "colon-number": ":23",
    "colon-slashes": "://example.com/a.html",
    "file-relative": "file:a.html",
    "file-absolute": "/tmp/a b.html",
    "file-url": "file:///tmp/%E6%97%A5.html",
    "no-scheme": "example.com/x",
    "japanese-host": "http://ホスト.jp/パス",
    "japanese-punycode": "http://xn--zckzah.jp/",
    "percent": "http://example.com/%E6%97%A5%E6%9C%AC%20a?q=%2F#%41",
    "backslashes": "http:\\\\host\\a\\b.html?q=\\x",
    "one-slash": "http:/host/a.html",
    "port-wrap": "http://f:18446744073709551697/c",
    "port-zeros": "http://[::1]:0080/x",
    "ipv4-short": "http://0x7f.1:8080/",
    "ipv4-octal": "http://0177.0.0.1/",
    "ipv4-too-large": "http://4294967296/",
    "bidi": "http://example.com/\u202eabc\u200f",
    "crlf-blanks": "  http://a/\r\n\r\n\u3000http://b/\u3000\rhttp://c/\n",
    "mailto": "mailto:a@example.com",
    "javascript": "javascript:alert(1)",
    "user-info": "http://user:pass@host:81/p",
    "spaces-inside": "http://host/a b/ c ",
    "trailing-percent-space": "http://host/a%20",
}

FILTERS = {
    # Lower-casing the address alone turned its lone surrogate into U+FFFD.
    "lone-surrogate": ("http://host/X" + LONE + ".swf", "x" + LONE),
    "lone-surrogate-verbatim": ("http://host/X" + LONE + ".swf", LONE),
    "half-pair": ("http://host/\U00010400" + EMOJI + ".jpg", "\udc00"),
    "deseret": ("http://host/\U00010400.jpg", "\U00010428"),
    "japanese-decoded": ("http://host/%E6%97%A5%E6%9C%AC%E8%AA%9E/a%20b.JPG", "日本語/A B"),
    "japanese-encoded": ("http://host/%E6%97%A5%E6%9C%AC%E8%AA%9E/a%20b.JPG", "%e6%97%a5"),
    "capitals": ("http://host/ÄRGER.htm", "ärger"),
    "dotted-i": ("http://host/\u0130stanbul.htm", "i"),
    "sigma": ("http://host/ΟΔΟΣ.html", "οδος"),
    "default-htm": ("http://host/index.htm", ".htm"),
    "default-jpg": ("http://host/PHOTO.JPG", ".jpg"),
    "no-filter": ("http://host/a.jpg", None),
    "bidi": ("http://host/\u202ea.jpg", "\u202e"),
}

# A byte choosing the file's kind (0 text, 1 saved page, 2 CSV, 3 JSON lines; +4 also tries the text
# in Shift_JIS), then the file.
IMPORTS = {
    "text-lines": (0, "http://a/1\r\n  http://a/2  \n\n\rhttp://a/3\n\u3000http://a/4\u3000"),
    "text-in-shift-jis": (4, "http://a/写真.htm\nhttp://b/ファイル名.jpg\thttp://a/\n"),
    "shift-jis-bytes": (0, "http://a/写真.htm\n".encode("shift_jis")),
    "utf-16-bom": (0, "\ufeffhttp://a/写.htm\r\n".encode("utf-16-le")),
    "json-line-break": (3, '{"url":"http://a/x\\nhttp://evil.example/"}\n{"url":"http://a/y","source":"http://a/"}\n'),
    "json-separators": (3, '{"url":"http://a/x\\u2028y"}\n{"url":"http://a/\\u00a0"}\n{"url":"{\\"url\\":\\"z\\"}"}\n'),
    "json-failure-list": (7, '{"kind":"image","url":"http://a/x.jpg"}\nhttp://a/gone.html\tサーバーが見つかりません\n'),
    "saved-page": (1, '<!DOCTYPE html>\n<!-- saved from url=(0024)http://site.example/d/p -->\n'
                      '<a href="next.html">n</a> <A HREF=\'/top?a=1&amp;b=2#x\'>t</A><a href=mailto:m@x>m</a>\n'
                      '<area href="https://other.example/"><!-- <a href="h.html"> --><script>"<a href=s.html>"</script>'),
    "saved-page-hostless": (1, '<!-- saved from url=(0016)http:/host/dir/ --><a href="a.html"></a>'
                               '<a href="https:x"></a><a href="http:b.html"></a><a href="http://[::1/"></a>'
                               '<a href="HTTP://0x7f.1/%41"></a><a href="&#x68;ttp://a/&#0;"></a>'),
    "saved-page-base": (1, '<html><base href="http://b.example/x/"><a href="y">y</a><a href=\'../z?q#f\'>z</a></html>'),
    "saved-page-charset": (1, '<html><meta charset="euc-jp"><a href="http://a/'.encode() + "写真".encode("euc-jp") + b'.htm">'),
    "csv-export": (2, "\ufeffkind,address,source,via\r\nimage,\"http://a/%E5%86%99,\"\"q\"\".jpg\",http://a/,img\r\n"
                      "page,http://a/p.html,,\r\n"),
    "csv-header-in-text": (0, "kind,address,source,via\r\npage,http://a/,,\r\n"),
    "csv-unterminated-quote": (2, 'url\n"http://a/\nhttp://b/\n'),
    "csv-first-column": (2, "http://a/1,x\r\nhttp://a/2,\"y\r\nz\"\r\n"),
}

# A byte choosing the encoding (bit 0: gzip, else deflate) and whether the rest is compressed first
# (bit 1; bit 2: with a zlib header; the high half: the level), then the rest.
def zlib_of(data, wbits, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits)
    return c.compress(data) + c.flush()

SAMPLE = ("<html><body>" + "ネピリカ abc " * 40 + "</body></html>").encode()
BODIES = {
    "zlib-abc": (0, bytes.fromhex("789c4b4c4a0600024d0127")),
    "zlib": (0, zlib_of(SAMPLE, 15)),
    "raw-deflate": (0, zlib_of(SAMPLE, -15)),
    "raw-deflate-stored": (0, zlib_of(SAMPLE[:100], -15, 0)),
    "gzip": (1, zlib_of(SAMPLE, 31)),
    "gzip-two-members": (1, zlib_of(b"first ", 31) + zlib_of(b"second", 31)),
    "gzip-cut": (1, zlib_of(SAMPLE, 31)[:-3]),
    "gzip-trailing-garbage": (1, zlib_of(b"abc", 31) + b"\0\0garbage"),
    "zlib-trailing-garbage": (0, zlib_of(b"abc", 15) + b"x"),
    "empty-raw": (0, b"\x03\x00"),
    "compress-raw": (0x62, SAMPLE),
    "compress-zlib": (0x96, b"a" * 3000),
    "compress-gzip": (0x03, SAMPLE),
    "compress-nothing": (0x07, b""),
}

DISPLAYED = {
    "hangul-filler": "http://a/%E3%85%A4x",
    "halfwidth-filler": "http://a/%EF%BE%A0x",
    "braille-blank": "http://a/%E2%A0%80x",
    "grapheme-joiner": "http://a/%CD%8Fx",
    "variation-selector": "http://a/%EF%B8%8Fx",
    "lock-icon": "http://a/%F0%9F%94%92",
    "trailing-space": "http://a/a%20",
    "trailing-space-query": "http://a/?q=%20",
    "trailing-space-fragment": "http://a/#x%20",
    "inner-space": "http://a/a%20b",
    "override": "http://h/%E2%80%AEgpj.exe",
    "japanese": "http://h/%E5%86%99%E7%9C%9F.jpg?q=%E5%86%99#%E7%9C%9F",
    "idn": "https://xn--r8jz45g.jp/%E5%86%99.png",
    "idn-outside-list": "http://xn--bcher-kva.example/",
    "kept-encoded": "http://h/a%2Fb%25c%E5%86%99%FF",
    "user-info": "http://u:p@h/%E5%86%99",
    "one-slash": "http:/h/%E5%86%99",
    "not-an-address": "解析したい%E5%86%99 ページ",
    # Found by fuzzing: a stray "%" made Qt escape every "%", and the shown form was another address.
    "stray-percent-escapes-all": b"http://///a%020\xff0\xb9\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfd"
                                 b"\xfb\xff\xff\xff\xff\xfftDp@p://\xc1:/1%E3s8/028%\xc4\xb0e",
}

# The Content-Disposition value, then optionally a NUL and the Content-Type.
DISPOSITIONS = {
    "quoted": 'attachment; filename="report 2024.pdf"',
    "token": "inline; filename=a.jpg",
    "extended-before-plain": "attachment; filename=\"fallback.txt\"; filename*=UTF-8''%E5%A0%B1%E5%91%8A.txt",
    "extended-latin-1": "attachment; filename*=iso-8859-1'en'caf%E9.txt",
    "extended-bad-utf-8": "attachment; filename*=UTF-8''%FF%FE.txt; filename=b.txt",
    "raw-utf-8": 'attachment; filename="写.png"',
    "escaped-quote": 'attachment; filename="a\\"b.txt"',
    "semicolon-in-quotes": 'attachment; filename="a;b.txt"; size=3',
    "valueless-parameter": 'attachment; foo; filename="x.pdf"',
    "path": 'attachment; filename="../../etc/passwd"',
    "windows-path": 'attachment; filename="C:\\\\x\\\\evil.exe"',
    "device-name": 'attachment; filename="nul.txt"',
    "device-after-shortening": 'attachment; filename="COM1' + " " * 250 + 'x"',
    "device-no-extension": 'attachment; filename="con"\0text/html',
    "override": "attachment; filename*=UTF-8''a%E2%80%AEgpj.exe",
    "long-kana": "attachment; filename*=UTF-8''" + "%E3%81%82" * 100 + "\0application/pdf",
    "only-dots": 'attachment; filename=".."',
    "no-name": "inline\0text/html; charset=utf-8",
}

# A header value, then optionally a NUL and a second address (the first is the page).
HEADERS = {
    "range": "bytes 0-99/100",
    "range-unknown-total": "bytes 100-199/*",
    "range-last-before-first": "bytes 5-3/-1",
    "range-negative-total": "bytes 5-3/-2",
    "range-total-too-small": "bytes 10-20/15",
    "range-signed": "bytes +5-9/*",
    "range-huge": "bytes 9223372036854775807-9223372036854775807/*",
    "retry-seconds": "120",
    "retry-negative": "-5",
    "retry-date": "Wed, 21 Oct 2015 07:28:00 GMT",
    "retry-rfc850": "Sunday, 06-Nov-94 08:49:37 GMT",
    "retry-overflow": "99999999999999999999",
    "referer-user-fragment": "https://user:pass@a.example/p?q#frag\0https://a.example/x",
    "referer-to-http": "https://a.example/p\0http://a.example/p",
    "referer-other-site": "http://a.example/p?q\0http://b.example/",
    "referer-default-port": "http://a.example:80/x\0http://a.example/y",
    "referer-file": "file:///home/p.html\0http://a.example/",
    "referer-idn": "http://例え.jp/%E5%86%99#x\0http://xn--r8jz45g.jp/",
}

# Rows to export: kind, address, source and via, every field followed by a NUL.
EXPORTS = {
    "plain": "page\0http://a/p.html\0http://a/\0\0image\0http://a/x.jpg\0http://a/p.html\0img",
    "quotes-and-commas": 'image\0http://a/%E5%86%99,"q".jpg\0http://a/\0img',
    "line-breaks": "page\0http://a/x\r\nhttp://b/\0http://a/\rx\0a\nb",
    "japanese": "image\0http://a/写真.jpg\0http://例え.jp/\0img",
    "blanks-around": "page\0  http://a/ \u3000\0\0",
    "json-looking": 'page\0{"url":"http://evil.example/"}\0\0',
    "controls": "page\0http://a/\x01\x7f\u2028\u00a0\0\t\0\x1b",
    "lone-surrogate": "image\0http://a/" + LONE + "\0\0",
    "empty-fields": "\0\0\0\0\0\0\0",
    # Found by fuzzing: cells whose apostrophes before a formula sign read back without one.
    "found-cell-guard-1": b"page\x00http://a/\x01\x7f\xe2\x82pag\xf7\xf7\xf7//\xa8\xc2\xa0a/ \xe3\x80\x80\x00"
                          b"\x00\xd7\xff\x00\x00\t\x00\x1b\x00",
    "found-cell-guard-2": b"\x00'+p\x00\x01\x08\x00\x00\x00\r\x00+p\x00\x01\x08\x00\x00\x00\rp\x00`a0ap\x00a0a\x00",
}


# Pictures as servers send them, good and hostile.
def be16(v):
    return struct.pack(">H", v)


def be32(v):
    return struct.pack(">I", v)


def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v)


def png_chunk(kind, data, claimed=None):
    return be32(len(data) if claimed is None else claimed) + kind + data + be32(zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_file(width, height, chunks=b"", pixels=True):
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", be32(width) + be32(height) + b"\x08\x02\x00\x00\x00") + chunks
    if pixels:
        out += png_chunk(b"IDAT", zlib.compress((b"\x00" + b"\x40\x80\xc0" * width) * height))
    return out + png_chunk(b"IEND", b"")


def iso_box(kind, content):
    return be32(8 + len(content)) + kind + content


def jpeg_exif_past_segment():
    exif = b"Exif\0\0MM" + be16(42) + be32(200) + b"\0" * 4
    out = b"\xff\xd8\xff\xe1" + be16(len(exif) + 2) + exif
    out += b"\xff\xc0" + be16(17) + b"\x08" + be16(300) + be16(400) + b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
    out += b"\xff\xda"
    out += b"\0" * (208 - len(out)) + be16(1) + be16(0x0112) + be16(3) + be32(1) + be16(6) + be16(0) + b"\0" * 8
    return out


def iso_child_past_parent():
    ispe = iso_box(b"ispe", b"\0" * 4 + be32(7) + be32(5))
    ipco = be32(8 + 12) + b"ipco" + ispe
    meta = iso_box(b"meta", b"\0" * 4 + iso_box(b"iprp", ipco))
    return iso_box(b"ftyp", b"avif" + be32(0) + b"mif1") + meta + b"\0" * 40


IMAGES = {
    "png-text-claiming-2g": png_file(1, 1, pixels=False)[:33] + be32(0x7FFFFFFF) + b"tEXtComment",
    "png-ztxt-claiming-past-end": png_file(2, 2, png_chunk(b"zTXt", b"k\0\0xx", 4000)),
    "png-iccp-claiming-2g": png_file(2, 2, png_chunk(b"iCCP", b"icc\0\0", 0x7FFFFFFF)),
    "png-ztxt-bomb": png_file(2, 2, png_chunk(b"zTXt", b"k\0\0" + zlib.compress(b"a" * (1 << 20), 9))),
    "png-size-2-32": png_file(0xFFFFFFFF, 0xFFFFFFFF, pixels=False),
    "png-good": png_file(4, 3, png_chunk(b"tEXt", b"Title\0x")),
    "jpeg-exif-past-segment": jpeg_exif_past_segment(),
    "avif-late-brand": iso_box(b"ftyp", b"isom" + be32(0) + b"mp41" * 30 + b"avif") + iso_box(b"mdat", b"d" * 8),
    "iso-child-past-parent": iso_child_past_parent(),
    "text-late-control": b"a" * 500 + b"\x01" + b"a" * 600,
    "bmp-height-2-31": b"BM" + b"\0" * 12 + le32(40) + le32(300) + le32(0x80000000) + b"\0" * 64,
    "svg-huge": b'<svg width="9.2e18" height="10"/>',
    # Found by fuzz_imagefacts: bytes no UTF-8 after the root's start tag made the whole file no picture.
    "svg-then-invalid-utf8": b'<svg width="10" viewBox="0 0 1 1e999"/>' + b"\xc5" * 40,
    "svg-viewbox-overflow": b'<svg width="10" viewBox="0 0 1 1e999"/>',
    "gif": b"GIF89a" + le16(320) + le16(200) + b"\0" * 40,
    "webp-chunk-past-riff": b"RIFF" + le32(30) + b"WEBPICCP" + le32(0x7FFFFFF0) + b"x" * 18,
    "tiff-strip-past-end": b"II*\0" + le32(8) + le16(2) + le16(273) + le16(4) + le32(1) + le32(30) + le16(279) +
    le16(4) + le32(1) + le32(0x7FFFFFFF) + le32(0) + b"p" * 16,
    "tiff-directory-loop": b"II*\0" + le32(8) + le16(1) + le16(0x100) + le16(3) + le32(1) + le32(30) + le32(8),
    "ico-huge-picture": b"\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0" + le32(40) + le32(22) + le32(40) + le32(40000) +
    le32(80000) + b"\0" * 28,
}

# The kept download record: a byte choosing the mode (even: a record file; odd: a folder and names
# separated by NULs), then the rest.
RECORD_HEAD = '{"format":"nepirika-download-queue","version":1,"folder":'
RECORDS = {
    "kept": (0, RECORD_HEAD + '"/tmp/dl","items":[{"url":"http://h/a","state":"claimed","name":"a.jpg"},'
                '{"url":"http://h/b","referer":"http://h/","charset":"EUC-JP","state":"waiting"}]}'),
    "folder-resource": (0, RECORD_HEAD + '":dl","items":[{"url":"http://h/a","state":"waiting"}]}'),
    "folder-nul": (0, RECORD_HEAD + '"/tmp/a\\u0000b","items":[]}'),
    "folder-override": (0, RECORD_HEAD + '"/tmp/a\\u202egpj","items":[]}'),
    "folder-lone-surrogate": (0, RECORD_HEAD + '"/tmp/\\ud800","items":[]}'),
    "name-outside": (0, RECORD_HEAD + '"/tmp/dl","items":[{"url":"http://h/b","state":"saved","name":"../b.jpg"}]}'),
    # Found by fuzz_downloadrecord: Qt reads a name ":dl" as a resource path, outside the folder.
    "name-resource": (0, RECORD_HEAD + '"/tmp/dl","items":[{"url":"http://h/a","state":"claimed","name":":dl"}]}'),
    "made-plain": (1, "/tmp/dl\0a.jpg\0\0写真.png"),
    "made-resource": (1, ":dl\0a.jpg"),
    "made-control": (1, "/tmp/\x1b[31m\0a.jpg"),
    "made-name-outside": (1, "/tmp/dl\0../../etc/passwd"),
}

# A byte choosing two encodings by their place in the list of fuzz_legacycharset.cpp (the byte's
# remainder and quotient by 18), then bytes.
def two(first, second):
    return first + 18 * second


CHARSETS = {
    "utf16-no-hyphen": (two(2, 2), bytes.fromhex("8eca905e32") + b"2.jpg"),
    "utf32-no-hyphen": (two(4, 4), "写真.jpg".encode("shift_jis")),
    "ucs2": (two(5, 3), bytes.fromhex("8eca905e") + b"32.jpg"),
    "cesu8-lone-surrogate": (two(6, 6), b"\xed\xa0\x80a.txt"),
    "cesu8-pair": (two(6, 0), b"\xed\xa0\x81\xed\xb0\x80.txt"),
    "scsu": (two(7, 7), b"\x0f\xd8\x00a"),
    "bocu1": (two(8, 8), b"\xfb\xff\xffa"),
    "utf7-lone-surrogate": (two(9, 9), b"+2AA-a.txt"),
    "shift-jis": (two(0, 1), "写真2.jpg".encode("shift_jis")),
    "euc-jp": (two(1, 0), "写真6.jpg".encode("euc_jp")),
    "iso-2022-jp-redundant-escape": (two(10, 10), b"\x1b(Ba.txt"),
    "utf8-bom": (two(14, 0), b"\xef\xbb\xbfa.txt"),
    "latin1": (two(16, 0), b"caf\xe9.jpg"),
    "unicode-name": (two(17, 13), bytes.fromhex("8eca905e") + b"32.jpg"),
}


def cache_file(url, kind="PNG", width="640", height="480", size="5000", damage=False):
    texts = b"".join(png_chunk(b"tEXt", key + b"\0" + value) for key, value in (
        (b"nepirika-url", url), (b"nepirika-type", kind.encode()), (b"nepirika-width", width.encode()),
        (b"nepirika-height", height.encode()), (b"nepirika-bytes", size.encode())))
    out = png_file(8, 6, texts)
    if damage:
        at = out.index(b"tEXt") - 4
        out = out[:at] + be32(0x7FFFFFFF) + out[at + 4:]
    return out


CACHE_URL = b"http://h/a.png"
THUMBNAILS = {
    "kept": (0, cache_file(CACHE_URL)),
    "damaged-text-2g": (0, cache_file(CACHE_URL, damage=True)),
    "width-zero": (0, cache_file(CACHE_URL, width="0")),
    "width-negative": (0, cache_file(CACHE_URL, width="-640")),
    "width-4e9": (0, cache_file(CACHE_URL, width="4000000000", height="4000000000")),
    "bytes-negative": (0, cache_file(CACHE_URL, size="-7")),
    "other-address": (0, cache_file(b"http://other/")),
    "huge-thumbnail": (0, png_file(20000, 1, pixels=False)),
    "write-plain": (1, "PNG\0" "640\0" "480\0" "5000"),
    "write-zero": (1, "PNG\0" "0\0" "480\0" "-1"),
    "write-4e9": (1, "WebP\0" "4000000000\0" "4000000000\0" "-7"),
    "write-control-type": (1, "P\x1bG\0" "10\0" "10\0" "1"),
}


MADE_UP_SCHEME = re.compile(r"non-([a-z]+):")


def neutral_scheme(match):
    return "opaque:" if match.group(1) == "special" else "opaque-scheme:"


def write(folder, name, text):
    path = CORPUS / folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text if isinstance(text, bytes) else text.encode("utf-8", "surrogatepass"))


def main():
    source = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parents[2] / "shared" / "corpus" / "urltestdata.json"
    cases = [case for case in json.loads(source.read_text(encoding="utf-8")) if isinstance(case, dict)]
    # The test data's made-up schemes ("non-…:") are given neutral names in the seeds.
    inputs = list(dict.fromkeys(MADE_UP_SCHEME.sub(neutral_scheme, case["input"]) for case in cases))
    hrefs = list(dict.fromkeys(MADE_UP_SCHEME.sub(neutral_scheme, case["href"]) for case in cases if "href" in case))

    for folder in ("localfilename", "addressinput", "resultfilter", "addressimport", "contentdecoder",
                   "displayaddress", "responsename", "resultexport", "headervalues", "imagefacts",
                   "downloadrecord", "legacycharset", "thumbnailcache"):
        (CORPUS / folder).mkdir(parents=True, exist_ok=True)
        for old in (CORPUS / folder).glob("*"):
            old.unlink()

    for name, text in FILE_NAMES.items():
        write("localfilename", name, text)
    for name, text in ADDRESSES.items():
        write("addressinput", name, text)
    for name, (url, filter_text) in FILTERS.items():
        write("resultfilter", name, url if filter_text is None else url + "\0" + filter_text)

    for name, (kind, content) in IMPORTS.items():
        write("addressimport", name, bytes([kind]) + (content if isinstance(content, bytes) else content.encode("utf-8")))
    for name, (mode, body) in BODIES.items():
        write("contentdecoder", name, bytes([mode]) + body)
    for name, text in DISPLAYED.items():
        write("displayaddress", name, text)
    for name, text in DISPOSITIONS.items():
        write("responsename", name, text)
    for name, text in EXPORTS.items():
        write("resultexport", name, text)
    for name, text in HEADERS.items():
        write("headervalues", name, text)
    for name, data in IMAGES.items():
        write("imagefacts", name, data)
    for name, (mode, text) in RECORDS.items():
        write("downloadrecord", name, bytes([mode]) + text.encode("utf-8"))
    for name, (choice, data) in CHARSETS.items():
        write("legacycharset", name, bytes([choice]) + data)
    for name, (mode, data) in THUMBNAILS.items():
        write("thumbnailcache", name, bytes([mode]) + (data if isinstance(data, bytes) else data.encode("utf-8")))

    # Every third input for the names and the address rules, every fourth address for the filter.
    for i, text in enumerate(inputs[::3]):
        write("localfilename", "wpt-%03d" % i, text)
        write("addressinput", "wpt-%03d" % i, text)
    for i, href in enumerate(hrefs[::4]):
        write("resultfilter", "wpt-%03d" % i, href + "\0" + href[len(href) // 3: len(href) // 3 + 5].upper())
    for i, href in enumerate(hrefs[1::8]):
        write("displayaddress", "wpt-%03d" % i, href)


if __name__ == "__main__":
    main()
