#include "AddressInput.h"
#include "AddressPassword.h"

#include <QTest>

class TestAddressInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_data();
    void lines();
    void distinct_data();
    void distinct();
    void toUrl_data();
    void toUrl();
    void relativeFileAddressRefused_data();
    void relativeFileAddressRefused();
    void shown_data();
    void shown();
    void passwordLeftOut_data();
    void passwordLeftOut();
};

void TestAddressInput::lines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    const QStringList ab{QStringLiteral("http://a/"), QStringLiteral("http://b/")};
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("lf") << QStringLiteral("http://a/\nhttp://b/") << ab;
    QTest::newRow("crlf and final break") << QStringLiteral("http://a/\r\nhttp://b/\r\n") << ab;
    QTest::newRow("lone cr") << QStringLiteral("http://a/\rhttp://b/") << ab;
    QTest::newRow("blank lines") << QStringLiteral("\n\nhttp://a/\n \t\nhttp://b/\n\n") << ab;
    QTest::newRow("surrounding blanks") << QStringLiteral("  http://a/\t\n\u3000http://b/\u3000") << ab;
    // A regular expression would refuse this text and leave it as one line with breaks inside.
    QTest::newRow("lone surrogate") << QStringLiteral("http://a.example/\nhttp://b.example/\n") +
                                           QChar(0xd800)
                                    << QStringList{QStringLiteral("http://a.example/"),
                                                   QStringLiteral("http://b.example/"),
                                                   QString(QChar(0xd800))};
}

void TestAddressInput::lines() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(AddressInput::lines(text), expected);
}

void TestAddressInput::distinct_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");
    const QString a = QStringLiteral("http://a.example/x");
    const QString b = QStringLiteral("http://b.example/");
    QTest::newRow("none repeated") << QStringList{a, b} << QStringList{a, b};
    QTest::newRow("first place kept") << QStringList{b, a, b, a, a} << QStringList{b, a};
    // The address bar reads these as one address.
    QTest::newRow("same address written otherwise")
        << QStringList{a, QStringLiteral("a.example/x"), QStringLiteral("HTTP://A.example/x")}
        << QStringList{a};
    QTest::newRow("case of the path matters") << QStringList{a, QStringLiteral("http://a.example/X")}
                                              << QStringList{a, QStringLiteral("http://a.example/X")};
    QTest::newRow("no address repeats as text")
        << QStringList{QStringLiteral(":23"), QStringLiteral(":23"), QStringLiteral("http://[::1")}
        << QStringList{QStringLiteral(":23"), QStringLiteral("http://[::1")};
}

void TestAddressInput::distinct() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    qsizetype repeats = -1;
    QCOMPARE(AddressInput::distinct(lines, &repeats), expected);
    QCOMPARE(repeats, lines.size() - expected.size());
}

void TestAddressInput::toUrl_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no scheme") << QStringLiteral("example.com/x") << QStringLiteral("http://example.com/x");
    QTest::newRow("http kept") << QStringLiteral("http://example.com/a?b=c#d")
                               << QStringLiteral("http://example.com/a?b=c#d");
    QTest::newRow("https kept") << QStringLiteral("https://example.com/")
                                << QStringLiteral("https://example.com/");
    QTest::newRow("port") << QStringLiteral("127.0.0.1:8080/p") << QStringLiteral("http://127.0.0.1:8080/p");
    QTest::newRow("blank") << QStringLiteral("   ") << QString();
    QTest::newRow("scheme in capitals") << QStringLiteral("HTTP://Host/X") << QStringLiteral("http://host/X");
    QTest::newRow("malformed host is no address") << QStringLiteral("http://exa mple.com/") << QString();
    QTest::newRow("unclosed ipv6 is no address") << QStringLiteral("http://[::1") << QString();
    // Qt's port reading wraps around at 2^64: these would be port 81.
    QTest::newRow("port beyond 2^64 is no address")
        << QStringLiteral("http://f:18446744073709551697/c") << QString();
    QTest::newRow("port beyond 2^64 without scheme is no address")
        << QStringLiteral("example.com:18446744073709551697/c") << QString();
    QTest::newRow("port with leading zeros")
        << QStringLiteral("http://[::1]:0080/x") << QStringLiteral("http://[::1]:80/x");
    QTest::newRow("port and a double slash in the path")
        << QStringLiteral("example.com:8080/a//b") << QStringLiteral("http://example.com:8080/a//b");
    // Slashes and backslashes after the scheme as browsers take them.
    QTest::newRow("backslashes") << QStringLiteral("http:\\\\host\\a\\b.html?q=\\x")
                                 << QStringLiteral("http://host/a/b.html?q=%5Cx");
    QTest::newRow("one slash") << QStringLiteral("http:/host/a.html") << QStringLiteral("http://host/a.html");
    QTest::newRow("no slash") << QStringLiteral("https:host:8080/a") << QStringLiteral("https://host:8080/a");
    QTest::newRow("three slashes") << QStringLiteral("http:///host/") << QStringLiteral("http://host/");
    QTest::newRow("backslash after the host")
        << QStringLiteral("http://host\\a.html") << QStringLiteral("http://host/a.html");
    QTest::newRow("no host") << QStringLiteral("http://?q") << QString();
    QTest::newRow("scheme alone") << QStringLiteral("http:") << QString();
    QTest::newRow("user without host") << QStringLiteral("http://user@/x") << QString();
    // A host that ends in a number is an IPv4 address or nothing.
    QTest::newRow("short ipv4 forms")
        << QStringLiteral("http://0x7f.1:8080/") << QStringLiteral("http://127.0.0.1:8080/");
    QTest::newRow("octal ipv4") << QStringLiteral("http://0177.0.0.1/")
                                << QStringLiteral("http://127.0.0.1/");
    QTest::newRow("one number") << QStringLiteral("http://4294967295/")
                                << QStringLiteral("http://255.255.255.255/");
    QTest::newRow("number too large") << QStringLiteral("http://4294967296/") << QString();
    QTest::newRow("part above 255") << QStringLiteral("http://256.256.256.256/") << QString();
    QTest::newRow("five numbers") << QStringLiteral("http://1.2.3.4.5/") << QString();
    QTest::newRow("name ending in a number") << QStringLiteral("http://foo.09/") << QString();
    QTest::newRow("name ending in hex") << QStringLiteral("foo.0x4/a") << QString();
    QTest::newRow("name with a trailing dot")
        << QStringLiteral("http://example.com./x") << QStringLiteral("http://example.com./x");
    QTest::newRow("japanese host") << QStringLiteral("http://ホスト.jp/パス")
                                   << QStringLiteral("http://ホスト.jp/パス");
    // Qt writes this "x:00", which reads as host "x" and port 0 when pasted back.
    // Typed with the input method on: scheme and host read as the address bar reads them, the path
    // as written.
    QTest::newRow("full-width address")
        << QStringLiteral("ｈｔｔｐ：／／ｅｘａｍｐｌｅ．ｃｏｍ／") << QStringLiteral("http://example.com/");
    QTest::newRow("full-width host without scheme")
        << QStringLiteral("ｅｘａｍｐｌｅ。ｃｏｍ/写真") << QStringLiteral("http://example.com/写真");
    QTest::newRow("full-width port, path as written") << QStringLiteral("http://example.com：８０８０/ＡＢ")
                                                      << QStringLiteral("http://example.com:8080/ＡＢ");
    QTest::newRow("written form reads as another address") << QStringLiteral("x:0%30") << QString();
    QTest::newRow("absolute path") << QStringLiteral("/tmp/a b.html")
                                   << QStringLiteral("file:///tmp/a b.html");
    QTest::newRow("lone surrogate reads as replacement character")
        << QStringLiteral("http://a.example/x") + QChar(0xd800) << QStringLiteral("http://a.example/x\ufffd");
}

void TestAddressInput::toUrl() {
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QString reason;
    const QUrl url = AddressInput::toUrl(line, &reason);
    QCOMPARE(url.isValid() ? url.toString() : QString(), expected);
    QCOMPARE(reason.isEmpty(), url.isValid());
}

void TestAddressInput::relativeFileAddressRefused_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reasonNames");
    // Qt reads a leading ":" as a resource path: these would be "file::23" and so on. Only an
    // address written as a file address is told about file paths.
    QTest::newRow("colon and number") << QStringLiteral(":23") << QStringLiteral("ホスト名");
    QTest::newRow("full-width colon and number") << QStringLiteral("：２３") << QStringLiteral("ホスト名");
    QTest::newRow("colon and slashes")
        << QStringLiteral("://example.com/a.html") << QStringLiteral("ホスト名");
    QTest::newRow("file scheme, relative path")
        << QStringLiteral("file:a.html") << QStringLiteral("絶対パス");
}

void TestAddressInput::relativeFileAddressRefused() {
    QFETCH(QString, line);
    QFETCH(QString, reasonNames);
    QString reason;
    QVERIFY(!AddressInput::toUrl(line, &reason).isValid());
    QVERIFY2(reason.contains(reasonNames), qPrintable(reason));
}

void TestAddressInput::shown_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("readable") << QStringLiteral("http://host/%E6%97%A5%20a")
                              << QStringLiteral("http://host/日 a");
    // Pasting trims blanks at the ends: shown decoded, these would paste back as another address.
    QTest::newRow("blank at the end")
        << QStringLiteral("http://host/a%20") << QStringLiteral("http://host/a%20");
    QTest::newRow("ideographic space at the end")
        << QStringLiteral("http://host/a#b%E3%80%80") << QStringLiteral("http://host/a#b%E3%80%80");
}

void TestAddressInput::shown() {
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const QUrl url = AddressInput::toUrl(line);
    QVERIFY(url.isValid());
    QCOMPARE(AddressInput::shown(url), expected);
    QCOMPARE(AddressInput::toUrl(expected), url);
}

void TestAddressInput::passwordLeftOut_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("kept");
    QTest::newRow("user and password") << "http://user:secret@host/a"
                                       << "http://user@host/a";
    QTest::newRow("and a port") << "https://user:secret@host:8443/a?b=c"
                                << "https://user@host:8443/a?b=c";
    QTest::newRow("a password with @ and :") << "http://user:p@ss:w@host/"
                                             << "http://user@host/";
    QTest::newRow("a password alone") << "http://:secret@host/"
                                      << "http://host/";
    QTest::newRow("no scheme, as typed") << "user:secret@example.com:8080/x"
                                         << "user@example.com:8080/x";
    QTest::newRow("blanks before it") << "  user:secret@example.com:8080/x"
                                      << "  user@example.com:8080/x";
    // The input box reads this as an address of the scheme "user", as an address bar would.
    QTest::newRow("no scheme and no port") << "user:secret@example.com/x"
                                           << "user:secret@example.com/x";
    QTest::newRow("a user without password") << "http://user@host/"
                                             << "http://user@host/";
    QTest::newRow("a port without user") << "http://host:8080/a@b:c"
                                         << "http://host:8080/a@b:c";
    QTest::newRow("@ in the query only") << "http://host/?u=a:b@c"
                                         << "http://host/?u=a:b@c";
    QTest::newRow("a mail address") << "mailto:someone:x@example.com"
                                    << "mailto:someone:x@example.com";
    QTest::newRow("no address") << "not:an@address"
                                << "not:an@address";
}

void TestAddressInput::passwordLeftOut() {
    QFETCH(QString, address);
    QFETCH(QString, kept);
    QCOMPARE(AddressPassword::withoutPassword(address), kept);
    QCOMPARE(AddressPassword::hasPassword(address), kept != address);
    QCOMPARE(AddressPassword::withoutPasswords(address + "\n" + address), kept + "\n" + kept);
    // The address left reads as the same page without the password.
    const QUrl url = AddressInput::toUrl(address);
    if (url.isValid() && !url.password().isEmpty()) {
        const QUrl left = AddressInput::toUrl(kept);
        QCOMPARE(left.adjusted(QUrl::RemoveUserInfo), url.adjusted(QUrl::RemoveUserInfo));
        QCOMPARE(left.userName(), url.userName());
        QVERIFY(left.password().isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestAddressInput)
#include "tst_addressinput.moc"
