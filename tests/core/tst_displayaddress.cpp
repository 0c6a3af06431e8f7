#include "DisplayAddress.h"
#include "ResultFilter.h"

#include <QTest>

class TestDisplayAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void forDisplay_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");

        QTest::newRow("plain address unchanged") << "HTTP://Host/A.htm"
                                                 << "HTTP://Host/A.htm";
        QTest::newRow("stray percent: shown as it is")
            << QString::fromUtf8("http://///a%E5%86%99/%İe") << QString::fromUtf8("http://///a%E5%86%99/%İe");
        QTest::newRow("Japanese path") << "http://h/%E5%86%99%E7%9C%9F.jpg"
                                       << "http://h/写真.jpg";
        QTest::newRow("query and fragment") << "http://h/?q=%E5%86%99#%E7%9C%9F"
                                            << "http://h/?q=写#真";
        QTest::newRow("international host") << "http://xn--r8jz45g.jp/a.htm"
                                            << "http://例え.jp/a.htm";
        QTest::newRow("both") << "https://xn--r8jz45g.jp/%E5%86%99.png"
                              << "https://例え.jp/写.png";
        QTest::newRow("slash and percent stay encoded") << "http://h/a%2Fb%25c%E5%86%99"
                                                        << "http://h/a%2Fb%25c写";
        QTest::newRow("invalid UTF-8 stays encoded") << "http://h/%FF%E5%86%99"
                                                     << "http://h/%FF写";
        QTest::newRow("right-to-left override shown encoded") << "http://h/%E2%80%AEgpj.exe"
                                                              << "http://h/%E2%80%AEgpj.exe";
        QTest::newRow("no-break space shown encoded") << "http://h/a%C2%A0b"
                                                      << "http://h/a%C2%A0b";
        QTest::newRow("line break shown encoded") << "http://h/a%0Ab"
                                                  << "http://h/a%0Ab";
        // Hangul fillers, the braille blank, a grapheme joiner and a variation selector.
        for (const char* invisible : {"%E3%85%A4", "%EF%BE%A0", "%E2%A0%80", "%CD%8F", "%EF%B8%8F"}) {
            const QString address = QStringLiteral("http://a/%1x").arg(QLatin1String(invisible));
            QTest::addRow("invisible %s shown encoded", invisible) << address << address;
        }
        QTest::newRow("space at the end shown encoded") << "http://a/a%20"
                                                        << "http://a/a%20";
        QTest::newRow("not a URL as is") << "解析したい%E5%86%99 ページ"
                                         << "解析したい%E5%86%99 ページ";
        QTest::newRow("full-width slash in the user name shown encoded")
            << "http://%EF%BC%A1%EF%BC%8Fb@x.com/"
            << "http://%EF%BC%A1%EF%BC%8Fb@x.com/";
        QTest::newRow("full-width number sign in the password shown encoded")
            << "http://%EF%BC%A1:%EF%BC%83@x.com/"
            << "http://%EF%BC%A1:%EF%BC%83@x.com/";
        QTest::newRow("full-width letters in the path decoded") << "http://h/%EF%BC%A1%EF%BC%8F"
                                                                << "http://h/Ａ／";
        QTest::newRow("name too long to encode shown as written")
            << "http://xn--r8jz45" + QString(52, u'L') + "g.no/%E5%86%99"
            << "http://xn--r8jz45" + QString(52, u'L') + "g.no/%E5%86%99";
        QTest::newRow("password kept") << "http://u:p@h/%E5%86%99"
                                       << "http://u:p@h/写";
        // International names as the address bar shows them: decoded whatever the top-level domain
        // when one script writes the label, in ASCII when it could pass for another name.
        QTest::newRow("Latin name under any domain") << "http://xn--bcher-kva.example/"
                                                     << "http://bücher.example/";
        QTest::newRow("Japanese name") << "http://xn--wgv71a119e.jp/"
                                       << "http://日本語.jp/";
        QTest::newRow("Katakana with Latin") << "http://xn--store-8q4drd9r.jp/"
                                             << "http://ソニーstore.jp/";
        QTest::newRow("Cyrillic imitating a Latin name") << "http://xn--80ak6aa92e.com/login"
                                                         << "http://xn--80ak6aa92e.com/login";
        QTest::newRow("the same under a Cyrillic domain") << "http://xn--80ak6aa92e.ru/"
                                                          << "http://аррӏе.ru/";
        QTest::newRow("Cyrillic name of its own") << "http://xn--d1acpjx3f.com/"
                                                  << "http://яндекс.com/";
        QTest::newRow("Latin and Cyrillic in one label") << "http://xn--pypal-4ve.com/"
                                                         << "http://xn--pypal-4ve.com/";
        QTest::newRow("only the imitating label encoded") << "http://xn--80ak6aa92e.xn--bcher-kva.de/"
                                                          << "http://xn--80ak6aa92e.bücher.de/";
        // A label of full-width letters is not folded into "apple" for the reader.
        QTest::newRow("compatibility characters never folded") << "http://xn--mi7ciaupa.com/a%E5%86%99"
                                                               << "http://xn--mi7ciaupa.com/a写";
    }

    void forDisplay() {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(DisplayAddress::forDisplay(address), shown);
    }

    // Filter texts typed as the address reads find it, and so do its encoded parts.
    void filterMatchesBothForms_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("found");

        const QString idn = QStringLiteral("http://xn--r8jz45g.jp/%E5%86%99.JPG");
        QTest::newRow("decoded host") << idn << "例え" << true;
        QTest::newRow("encoded host") << idn << "XN--R8JZ45G" << true;
        QTest::newRow("decoded path") << idn << "写.jpg" << true;
        QTest::newRow("host outside Qt's list decoded too") << "http://xn--bcher-kva.example/"
                                                            << "BÜCHER" << true;
        QTest::newRow("other host") << idn << "例えば" << false;
    }

    void filterMatchesBothForms() {
        QFETCH(QString, address);
        QFETCH(QString, filter);
        QFETCH(bool, found);
        QCOMPARE(ResultFilter::matches(address, filter), found);
    }
};

QTEST_GUILESS_MAIN(TestDisplayAddress)
#include "tst_displayaddress.moc"
