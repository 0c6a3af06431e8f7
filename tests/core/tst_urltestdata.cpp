// The web platform's URL test data as input for the address rules: whatever address a page or a
// person gives, the file name is a plain, portable name, and an address that a browser refuses is
// never turned into some other address.

#include "AddressInput.h"
#include "LocalFileName.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <optional>

namespace {

QString corpusFile() {
    return QStringLiteral(NEPIRIKA_CORPUS_DIR "/urltestdata.json");
}

// Readable row names: control characters shown as \uXXXX.
QString printable(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

bool isWindowsDeviceName(const QString& name) {
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' '))
        stem.chop(1);
    stem = stem.toUpper();
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|(COM|LPT)[0-9\u00b9\u00b2\u00b3])$"));
    return device.match(stem).hasMatch();
}

// Why name cannot be used as a file name directly inside a folder on every platform; empty when it
// can.
QString nameFault(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("no name");
    if (name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("separator");
    if (name.startsWith(u'.'))
        return QStringLiteral("leading dot");
    if (name.endsWith(u'.') || name.endsWith(u' '))
        return QStringLiteral("trailing dot or space");
    if (isWindowsDeviceName(name))
        return QStringLiteral("device name");
    if (name.toUtf8().size() > LocalFileNames::MaxNameBytes)
        return QStringLiteral("longer than %1 bytes").arg(LocalFileNames::MaxNameBytes);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return QStringLiteral("split character at %1").arg(i);
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("control character at %1").arg(i);
    }
    if (QString::fromUtf8(name.toUtf8()) != name)
        return QStringLiteral("not whole UTF-8");
    return {};
}

// The parts of an address's authority as they are written ("scheme://user:pass@host:port/...").
struct WrittenAuthority {
    QString scheme;
    bool hasUserInfo = false;
    QString userName;
    QString password;
    QString host;
    bool hasPort = false;
    QString port;
};

std::optional<WrittenAuthority> writtenAuthority(const QString& text) {
    static const QRegularExpression withAuthority(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)"));
    const QRegularExpressionMatch match = withAuthority.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    WrittenAuthority written;
    written.scheme = match.captured(1).toLower();
    QString hostPort = match.captured(2);
    if (const qsizetype at = hostPort.lastIndexOf(u'@'); at >= 0) {
        written.hasUserInfo = true;
        const QString userInfo = hostPort.left(at);
        written.userName = userInfo.section(u':', 0, 0);
        written.password = userInfo.section(u':', 1);
        hostPort = hostPort.mid(at + 1);
    }
    qsizetype colon = -1;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        written.host = hostPort.mid(1, close - 1);
        if (close + 1 < hostPort.size() && hostPort[close + 1] == u':')
            colon = close + 1;
    } else {
        colon = hostPort.lastIndexOf(u':');
        written.host = colon < 0 ? hostPort : hostPort.left(colon);
    }
    if (colon >= 0) {
        written.port = hostPort.mid(colon + 1);
        written.hasPort = !written.port.isEmpty();
    }
    return written;
}

QString decoded(const QString& text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// A host as written and as parsed name the same host when they agree after percent-decoding,
// letter case and the international (ACE) form.
bool sameHost(const QString& written, const QString& parsed) {
    const QString plain = decoded(written).toLower();
    if (plain == parsed.toLower())
        return true;
    const QByteArray ace = QUrl::toAce(plain);
    return !ace.isEmpty() && QString::fromLatin1(ace).toLower() == parsed.toLower();
}

// Whether the written port digits denote port (leading zeros aside).
bool samePort(const QString& written, int port) {
    for (const QChar c : written) {
        if (c < u'0' || c > u'9')
            return false;
    }
    qsizetype firstDigit = 0;
    while (firstDigit + 1 < written.size() && written[firstDigit] == u'0')
        ++firstDigit;
    return written.mid(firstDigit) == QString::number(port);
}

// Why url is a different address from the one written in text; empty when it is the same one.
QString inventedParts(const WrittenAuthority& written, const QUrl& url) {
    QStringList parts;
    if (url.scheme() != written.scheme)
        parts << QStringLiteral("scheme %1").arg(url.scheme());
    if (!sameHost(written.host, url.host(QUrl::FullyEncoded)))
        parts << QStringLiteral("host %1").arg(url.host(QUrl::FullyEncoded));
    if (written.hasPort ? !samePort(written.port, url.port()) : url.port() != -1)
        parts << QStringLiteral("port %1").arg(url.port());
    if (written.hasUserInfo) {
        if (decoded(written.userName) != url.userName(QUrl::FullyDecoded) ||
            decoded(written.password) != url.password(QUrl::FullyDecoded))
            parts << QStringLiteral("user info %1").arg(url.userInfo());
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

class TestUrlTestData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void localFileName_data();
    void localFileName();
    void refusedAddressStaysRefused_data();
    void refusedAddressStaysRefused();

private:
    void addCaseColumns();
    QJsonArray cases;
};

void TestUrlTestData::initTestCase() {
    QFile file(corpusFile());
    if (!file.open(QIODevice::ReadOnly))
        QSKIP(qPrintable(QStringLiteral("no URL test data at %1").arg(file.fileName())));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    QVERIFY2(document.isArray(), qPrintable(error.errorString()));
    for (const QJsonValue& entry : document.array()) {
        // Strings between the entries are comments.
        if (entry.isObject())
            cases.append(entry);
    }
    QVERIFY(cases.size() > 500);
}

void TestUrlTestData::addCaseColumns() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("failure");
    QTest::addColumn<QString>("href");
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QJsonObject entry = cases[i].toObject();
        const QString input = entry.value(u"input").toString();
        QTest::addRow("%lld %s", static_cast<long long>(i), qPrintable(printable(input)))
            << input << entry.value(u"base").toString() << entry.value(u"failure").toBool()
            << entry.value(u"href").toString();
    }
}

void TestUrlTestData::localFileName_data() {
    addCaseColumns();
}

// Every input, alone, as a browser resolves it against its base, and as Qt resolves it, gives a
// plain file name. So does a long name made of the input's own characters, which has to be
// shortened.
void TestUrlTestData::localFileName() {
    QFETCH(QString, input);
    QFETCH(QString, base);
    QFETCH(bool, failure);
    QFETCH(QString, href);

    QStringList addresses{input};
    if (!failure) {
        addresses << href;
        if (!base.isEmpty())
            addresses << QUrl(base).resolved(QUrl(input)).toString();
    }
    QString segment = input;
    segment.remove(QRegularExpression(QStringLiteral("[/\\\\:#]")));
    if (!segment.isEmpty()) {
        QString longSegment;
        while (longSegment.toUtf8().size() <= 2 * LocalFileNames::MaxNameBytes)
            longSegment += segment;
        addresses << QStringLiteral("http://host/") + longSegment;
        addresses << QStringLiteral("http://host/") + longSegment + QStringLiteral(".jpg");
    }

    for (const QString& address : std::as_const(addresses)) {
        const QString name = LocalFileName(address);
        const QString fault = nameFault(name);
        QVERIFY2(
            fault.isEmpty(),
            qPrintable(QStringLiteral("%1 -> \"%2\": %3").arg(printable(address), printable(name), fault)));
        QVERIFY(LocalFileNames::isPlainName(name));
    }
}

void TestUrlTestData::refusedAddressStaysRefused_data() {
    addCaseColumns();
}

// Every input, alone and resolved, is taken or refused without a crash. An address that browsers
// refuse and that is written with its scheme and "//" is either refused too or taken as written:
// the same scheme, user, host and port. Qt is no browser's parser: it keeps "/./" and "../", a
// default port and a missing final "/", escapes a lone "%" and takes some hosts that browsers
// refuse (256.256.256.256, "http://?"); such an address fails when it is loaded. What it must not
// do is name another machine or port.
void TestUrlTestData::refusedAddressStaysRefused() {
    QFETCH(QString, input);
    QFETCH(QString, base);
    QFETCH(bool, failure);
    QFETCH(QString, href);

    const QUrl url = AddressInput::toUrl(input);
    if (!failure) {
        // The resolved forms are only taken: a crash is the failure here.
        AddressInput::toUrl(href);
        if (!base.isEmpty())
            AddressInput::toUrl(QUrl(base).resolved(QUrl(input)).toString());
        return;
    }
    const std::optional<WrittenAuthority> written = writtenAuthority(input);
    if (!written || !url.isValid())
        return;
    const QString invented = inventedParts(*written, url);
    QVERIFY2(invented.isEmpty(),
             qPrintable(QStringLiteral("refused address taken as %1 (%2)").arg(url.toString(), invented)));
}

QTEST_GUILESS_MAIN(TestUrlTestData)
#include "tst_urltestdata.moc"
