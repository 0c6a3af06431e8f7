#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus: hand-made cases (known faults, Japanese names, percent-encoding,
bidi marks, reserved names) and a few hundred inputs of the web platform's URL test data.

    tests/fuzz/make_corpus.py [URLTESTDATA_JSON]

The default JSON is ../shared/corpus/urltestdata.json beside the repository. Text is written as UTF-8;
a lone surrogate is written as WTF-8 does (ED A0 80 for U+D800), which the targets read back as such.
"""
import json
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


def write(folder, name, text):
    path = CORPUS / folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.encode("utf-8", "surrogatepass"))


def main():
    source = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parents[2] / "shared" / "corpus" / "urltestdata.json"
    cases = [case for case in json.loads(source.read_text(encoding="utf-8")) if isinstance(case, dict)]
    inputs = list(dict.fromkeys(case["input"] for case in cases))
    hrefs = list(dict.fromkeys(case["href"] for case in cases if "href" in case))

    for folder in ("localfilename", "addressinput", "resultfilter"):
        for old in (CORPUS / folder).glob("*"):
            old.unlink()

    for name, text in FILE_NAMES.items():
        write("localfilename", name, text)
    for name, text in ADDRESSES.items():
        write("addressinput", name, text)
    for name, (url, filter_text) in FILTERS.items():
        write("resultfilter", name, url if filter_text is None else url + "\0" + filter_text)

    # Every third input for the names and the address rules, every fourth address for the filter.
    for i, text in enumerate(inputs[::3]):
        write("localfilename", "wpt-%03d" % i, text)
        write("addressinput", "wpt-%03d" % i, text)
    for i, href in enumerate(hrefs[::4]):
        write("resultfilter", "wpt-%03d" % i, href + "\0" + href[len(href) // 3: len(href) // 3 + 5].upper())


if __name__ == "__main__":
    main()
