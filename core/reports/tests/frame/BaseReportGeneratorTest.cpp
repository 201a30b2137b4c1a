// The frame every report shares: page assembly, styles, names, source footnotes, exports.
#include "ReportFixture.h"

#include "reports/BaseReportGenerator.h"

#include "model/Data_NSDataAdditions.h"

#include <QImage>

namespace {

// A generator whose body names one person and cites the sources of a list of records.
class ProbeGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;
    // May stay null: the name helper then gives an empty string, and the page shows the bare
    // frame.
    ManagedObject* person = nullptr;
    QList<ManagedObject*> citing;
    // Makes the body return no value, as a report without enough data does.
    bool empty = false;

    QString titleStringWithDescription(const QVariantMap&) override { return QStringLiteral("Probe"); }
    std::optional<QString> innerGeneratePageWithDescription(const QVariantMap&) override
    {
        if (empty)
            return std::nullopt;
        QString body = fullNameIncludingGenderIconForPerson(person);
        // The brackets keep the result of each record apart: "[nil]" means no value was returned,
        // "[]" a value that is empty.
        for (ManagedObject* record : citing)
            body += QStringLiteral("[") + appendSourcesFromSourceContainerAndReturnReferences(record).value_or(QStringLiteral("nil")) + QStringLiteral("]");
        return body;
    }
};

} // namespace

using BaseReportGeneratorTest = ReportFixture;

TEST_F(BaseReportGeneratorTest, StyleSizesFollowTheBaseSize)
{
    struct Row { int base; int h1; int h2; };
    // The expected sizes fit factors of 1.3 and 1.2 with the fraction cut off: a base of 12 gives
    // 15.6 and 14.4, so 15 and 14. The base 12 row is the one that would catch rounding.
    for (const Row& row : {Row{12, 15, 14}, Row{10, 13, 12}, Row{20, 26, 24}}) {
        ProbeGenerator generator(context());
        generator.setBaseFontSize(row.base);
        const QString page = generator.generatePageWithDescription({}).value();
        EXPECT_TRUE(page.startsWith(QStringLiteral("<html><head><style type=\"text/css\">h1{border-bottom:1px solid gray;font-size:%1px;}"
                                                   "h2{border-bottom:1px solid gray;font-size:%2px;}body{font-size:%3px;font-family:Helvetica;}"
                                                   "table{font-size:%3px;}.formattedtable{border-color: lightgray;border-width: 0 0 1px 1px;"
                                                   "border-style: solid;font-size:%3px;}")
                                        .arg(row.h1).arg(row.h2).arg(row.base)))
            << qPrintable(page);
        // The title sits in a table inside the heading and repeats the h1 size there, since the
        // style sheet gives tables the base size.
        EXPECT_TRUE(page.contains(QStringLiteral("</style></head><body contentEditable><h1><table style=\"width:100%\" borderwidth=\"0\" "
                                                 "cellspacing=\"0\"><tr><td style=\"font-weight:bold;font-size:%1px\">Probe</td>")
                                      .arg(row.h1)));
        // The page is expected to stop at the closing body tag, with nothing after it.
        EXPECT_TRUE(page.endsWith(QStringLiteral("</body>")));
    }
    // A fresh generator has the default base size of 12, and the font named in the description
    // takes the place of Helvetica.
    ProbeGenerator generator(context());
    const QString page = generator.generatePageWithDescription({{QStringLiteral("fontName"), QStringLiteral("DejaVu Serif")}}).value();
    EXPECT_TRUE(page.contains(QStringLiteral("body{font-size:12px;font-family:DejaVu Serif;}")));
    EXPECT_TRUE(page.contains(QStringLiteral("thead {display:table-header-group}")));
}

TEST_F(BaseReportGeneratorTest, NamesCarryKekuleAndGenderIcon)
{
    ManagedObject* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    // The number appears as an italic "K5" before the icon; Karl below has none, and his line
    // starts with the icon.
    anna->setValue(5, QStringLiteral("kekule"));
    ManagedObject* karl = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
    // The birth event supplies the date in brackets, which is shown in the wording it was entered
    // in.
    personEvent(karl, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("3 MAR 1850"));

    ProbeGenerator generator(context());
    EXPECT_EQ(generator.fullNameIncludingGenderIconForPerson(anna),
              QStringLiteral("<i>K5</i> <img width=\"16\" height=\"16\" border=\"0\" align=\"ABSMIDDLE\" "
                             "src=\"gnrreportview://womanGenderIcon.png\"> Anna Berg"));
    EXPECT_EQ(generator.fullNameWithBirthDateIncludingGenderIconForPerson(karl),
              QStringLiteral("<img width=\"16\" height=\"16\" border=\"0\" align=\"ABSMIDDLE\" "
                             "src=\"gnrreportview://manGenderIcon.png\"> Karl Berg (3 MAR 1850)"));
    // ProbeGenerator relies on this whenever a test sets no person.
    EXPECT_EQ(generator.fullNameIncludingGenderIconForPerson(nullptr), QStringLiteral(""));
    // The icon grows with the text: 16 pixels at the base size of 12, 14 at 10.
    generator.setBaseFontSize(10);
    EXPECT_TRUE(generator.fullNameIncludingGenderIconForPerson(karl).contains(QStringLiteral("width=\"14\" height=\"14\"")));

    ManagedObject* hostile = person(HostileName, QString());
    // Setting the cached full name fixes the text that is printed, whatever the name parts are. It
    // holds markup and a line break: the markup must come out escaped, while the break becomes a
    // real tag, which would fail if the text were escaped after the replacement.
    hostile->setValue(QStringLiteral("Ann <b>\nline"), QStringLiteral("cached_fullName"));
    EXPECT_TRUE(generator.fullNameIncludingGenderIconForPerson(hostile).endsWith(QStringLiteral("> Ann &lt;b&gt;<br>line")));
}

TEST_F(BaseReportGeneratorTest, HeaderAndFooterCanBeLeftOut)
{
    ManagedObject* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    ManagedObject* source = insert(QStringLiteral("Source"), {{QStringLiteral("title"), QStringLiteral("Church book")}});
    // A citation is a record of its own, joining a source to the record that cites it.
    ManagedObject* relation = insert(QStringLiteral("SourceRelation"));
    relation->setToOne(source, QStringLiteral("source"));
    relation->setToOne(anna, QStringLiteral("sourceContainer"));

    ProbeGenerator generator(context());
    generator.person = anna;
    generator.citing = {anna};
    generator.setIncludeSourceReferences(true);
    // Source references stay switched on, to show that the footnotes belong to the footer while
    // the numbers belong to the body.
    generator.setShouldIncludeHTMLHeaderAndFooter(false);
    const QString page = generator.generatePageWithDescription({}).value();
    EXPECT_FALSE(page.contains(QStringLiteral("<style")));
    EXPECT_FALSE(page.contains(QStringLiteral("Church book")));
    // The citation number is still there although the list it points to is left out. Only the end
    // is compared, because the icon comes before the name.
    EXPECT_TRUE(page.endsWith(QStringLiteral("Anna Berg[<sup style=\"color:#888\">1</sup>]")));

    // The missing body has to come through as a missing page, not as an empty string.
    generator.empty = true;
    EXPECT_FALSE(generator.generatePageWithDescription({}).has_value());
}

TEST_F(BaseReportGeneratorTest, SourcesAreNumberedInOrderOfFirstCitation)
{
    ManagedObject* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    ManagedObject* birth = personEvent(anna, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1850"));
    // The angle brackets in the title test the escaping in the footnote, and the empty agency must
    // leave no stray comma behind.
    ManagedObject* a = insert(QStringLiteral("Source"), {{QStringLiteral("title"), QStringLiteral("Book <A>")},
                                                         {QStringLiteral("author"), QStringLiteral("Pastor")},
                                                         {QStringLiteral("agency"), QStringLiteral("")}});
    ManagedObject* b = insert(QStringLiteral("Source"), {{QStringLiteral("title"), QStringLiteral("Census")},
                                                         {QStringLiteral("referenceNumber"), QStringLiteral("17")}});
    // Links a record to a source through a new relation; calling it twice for one record gives
    // that record two citations.
    auto cite = [&](ManagedObject* record, ManagedObject* source) {
        ManagedObject* relation = insert(QStringLiteral("SourceRelation"));
        relation->setToOne(source, QStringLiteral("source"));
        relation->setToOne(record, QStringLiteral("sourceContainer"));
    };
    cite(anna, a);
    cite(birth, a);
    cite(birth, b);
    // This relation has a container but no source. Its family therefore has a citation record with
    // nothing to number, unlike the family inserted below, which has no relation at all.
    ManagedObject* unsourced = insert(QStringLiteral("SourceRelation"));
    ManagedObject* family = insert(QStringLiteral("Family"));
    unsourced->setToOne(family, QStringLiteral("sourceContainer"));

    ProbeGenerator generator(context());
    generator.person = anna;
    // The order of this list fixes the numbers. Anna cites only the first source, so it becomes 1
    // before the birth is reached; the census is then 2, in whichever order the birth's own
    // citations are read.
    generator.citing = {anna, birth, family, insert(QStringLiteral("Family"))};
    generator.setIncludeSourceReferences(true);
    const QString page = generator.generatePageWithDescription({}).value();
    // Anna's single citation; the birth reuses number 1 for the same source instead of drawing a
    // new one.
    EXPECT_TRUE(page.contains(QStringLiteral("[<sup style=\"color:#888\">1</sup>]")));
    // The set's order decides between 1,2 and 2,1.
    EXPECT_TRUE(page.contains(QStringLiteral("[<sup style=\"color:#888\">1,2</sup>]")) ||
                page.contains(QStringLiteral("[<sup style=\"color:#888\">2,1</sup>]")));
    // The relation without a source gives an empty text, the family without relations gives no
    // value.
    EXPECT_TRUE(page.contains(QStringLiteral("[][nil]")));
    // Each footnote holds its number, two fixed spaces and the filled fields joined by commas. The
    // break stands between entries only, with none after the last.
    EXPECT_TRUE(page.endsWith(QStringLiteral("<p><span style=\"color:#888\">1&nbsp;&nbsp;Book &lt;A&gt;, Pastor</span><br>"
                                             "<span style=\"color:#888\">2&nbsp;&nbsp;Census, 17</span></p></body>")))
        << qPrintable(page);
    // The numbering can still be asked for after the page is finished.
    EXPECT_EQ(generator.referenceStringForSource(b), QStringLiteral("2"));

    // Off: no numbers, no footnotes; each page starts its own numbering.
    generator.setIncludeSourceReferences(false);
    const QString plain = generator.generatePageWithDescription({}).value();
    EXPECT_FALSE(plain.contains(QStringLiteral("<sup")));
    EXPECT_FALSE(plain.contains(QStringLiteral("<p>")));
    // The source had number 1 on the page before, so a value here would mean the old numbering had
    // survived.
    EXPECT_FALSE(generator.referenceStringForSource(a).has_value());
}

TEST_F(BaseReportGeneratorTest, EachPageGetsANewLocalizationManagerAndKeepsTheProvider)
{
    ProbeGenerator generator(context());
    // The manager is made along with a page, so there is none before the first.
    EXPECT_EQ(generator.localizationManager(), nullptr);
    // The provider, in contrast, is there from the start. The pixels are left unset because only
    // the presence of the data matters.
    const QString first = generator.dataProvider()->addImage(QImage(2, 2, QImage::Format_ARGB32));
    // The check must stop the test on failure, as the next line uses the manager that this page
    // creates.
    ASSERT_TRUE(generator.generatePageWithDescription({{QStringLiteral("localization"), QStringLiteral("german")}}));
    EXPECT_EQ(generator.localizationManager()->localizedStringForKey(QStringLiteral("_Common_Man")), QStringLiteral("Mann"));
    const QString second = generator.dataProvider()->addImage(QImage(3, 3, QImage::Format_ARGB32));
    // With no language in the description, the German of the page before must not linger.
    ASSERT_TRUE(generator.generatePageWithDescription({}));
    EXPECT_EQ(generator.localizationManager()->localizedStringForKey(QStringLiteral("_Common_Man")), QStringLiteral("Man"));
    // One picture was added before the first page and one between the two; both must still be
    // found, since finished pages refer to them by name.
    EXPECT_FALSE(generator.dataProvider()->dataForName(first).isNull());
    EXPECT_FALSE(generator.dataProvider()->dataForName(second).isNull());

    auto custom = std::make_shared<ReportViewDataProvider>();
    generator.setCustomDataProvider(custom);
    // Compares the pointers: the generator has to use the given provider itself, so that pictures
    // added through either are seen by both.
    EXPECT_EQ(generator.dataProvider(), custom);
}

TEST_F(BaseReportGeneratorTest, GenericErrorAndEditingMarkers)
{
    const Error error = BaseReportGenerator::genericNotEnoughDataError();
    EXPECT_EQ(error.domain(), QStringLiteral("Genorra_ReportGenerator"));
    EXPECT_EQ(error.code(), 1001);
    // The string keys begin with an underscore, so a description starting with one would be a key
    // shown in place of its text.
    EXPECT_FALSE(error.localizedDescription().startsWith(QLatin1Char('_')));

    // Only the word itself is taken out, which leaves the space before it, as in "<body >". The
    // match is case-sensitive: the lower-case spelling in the last tag stays.
    EXPECT_EQ(BaseReportGenerator::removeContentEditableTagsFromHTML(
                  QStringLiteral("<body contentEditable><h2 contentEditable>x</h2><th contenteditable>y</th>")),
              QStringLiteral("<body ><h2 >x</h2><th contenteditable>y</th>"));
}

TEST_F(BaseReportGeneratorTest, ImagesAreEmbeddedWithTheirRealType)
{
    ReportViewDataProvider provider;
    QImage image(4, 3, QImage::Format_ARGB32);
    // A new image has undefined pixels; filling it gives the encoder known content.
    image.fill(Qt::green);
    const QString picture = provider.addImage(image);
    // These few bytes are no complete document, but their first four are enough for
    // mimeTypeForName() to report a PDF.
    const QString chart = provider.addData(QByteArray("%PDF-1.4"), QStringLiteral("pdf"));
    // The picture appears twice to show that each use is replaced, and the last address has no
    // entry, so it must be left as it stands.
    const QString html = QStringLiteral("<img src=\"%1\"><img src=\"%1\"><img src=\"%2\"><img src=\"gnrreportview://gone.png\">")
                             .arg(picture, chart);
    const QString embedded = BaseReportGenerator::replaceImagesWithBase64(html, provider);
    // Taken from the stored bytes, so the test does not depend on how the PNG encoder packs the
    // image.
    const QString pictureData = NSDataAdditions::base64Encoding(provider.dataForName(picture));
    EXPECT_EQ(embedded, QStringLiteral("<img src=\"data:image/png;base64,%1\"><img src=\"data:image/png;base64,%1\">"
                                       "<img src=\"data:application/pdf;base64,%2\"><img src=\"gnrreportview://gone.png\">")
                            .arg(pictureData, NSDataAdditions::base64Encoding(QByteArray("%PDF-1.4"))));
    // This icon was never added to the provider; dataForName() makes it on request, so it can be
    // embedded as well.
    EXPECT_FALSE(BaseReportGenerator::replaceImagesWithBase64(QStringLiteral("<img src=\"gnrreportview://manGenderIcon.png\">"), provider)
                     .contains(QStringLiteral("gnrreportview")));

    // A reference without its closing quote ends the work instead of looping.
    const QString broken = QStringLiteral("<img src=\"%1\"><img src=\"gnrreportview://x.png").arg(picture);
    // The complete reference before the broken one is still embedded, and the rest of the text is
    // handed back unchanged.
    EXPECT_EQ(BaseReportGenerator::replaceImagesWithBase64(broken, provider),
              QStringLiteral("<img src=\"data:image/png;base64,%1\"><img src=\"gnrreportview://x.png").arg(pictureData));

    // The full export puts the XML declaration and the document type in front; with no picture to
    // embed, the given HTML follows as it was.
    EXPECT_EQ(BaseReportGenerator::embeddImagesAsBase64InHTML(QStringLiteral("<p>x</p>"), provider),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 "
                             "Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\"><p>x</p>"));
}
