/*
 * Loads XML text into a TECXMLParser, flattens the resulting TXMLItem tree into one line with
 * dump, and compares that with an expected string. Bad input still yields a tree, with the problem
 * reported by Damage(), so the reading tests look at both. Trees are also saved and loaded again,
 * built and rearranged by hand, and produced from random bytes. load and saved do this through
 * string streams; one test goes through real files in a temporary directory.
 */
#include "controls/ECXMLParser.h"

#include "fakes/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// name(attr=value;...)"text"<cdata>[children]
std::string dump(const TXMLItem &item)
{
    std::string out = item.Name();
    if (!item.Params().empty()) {
        out += "(";
        // A ";" follows each attribute, and the last one is then overwritten by the closing
        // bracket: "(b=x;c=y;" becomes "(b=x;c=y)".
        for (const auto &param : item.Params())
            out += param.name + "=" + param.value + ";";
        out.back() = ')';
    }
    if (!item.Text().empty())
        out += "\"" + item.Text() + "\"";
    if (!item.CData().empty())
        out += "<" + item.CData() + ">";
    if (item.SubItemCount() > 0) {
        out += "[";
        for (int i = 0; i < item.SubItemCount(); ++i)
            out += (i ? "," : "") + dump(*item.SubItem(i));
        out += "]";
    }
    return out;
}

// Sets the tokenizer choice on every call and before reading, so a call without the flag puts the
// parser back on the buffered tokenizer.
void load(TECXMLParser &parser, const std::string &bytes, bool large = false)
{
    std::istringstream in(bytes);
    parser.SetDefaultLargeTokenizer(large);
    parser.LoadFromStream(in);
}

std::string saved(TECXMLParser &parser)
{
    std::ostringstream out;
    parser.SaveToStream(out);
    return out.str();
}

// Counts the item itself, so a leaf has depth 1. The recursion goes as deep as the tree and relies
// on the parser limiting the nesting.
int depthOf(const TXMLItem &item)
{
    int deepest = 0;
    for (int i = 0; i < item.SubItemCount(); ++i)
        deepest = std::max(deepest, depthOf(*item.SubItem(i)));
    return deepest + 1;
}

// A contacts feed as the service sends it: namespaces, single-quoted attributes, etags with
// double quotes inside, entities, a multi-line address.
const char *const kFeed =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005' "
    "xmlns:gContact='http://schemas.google.com/contact/2008' gd:etag='W/\"CUMBRHo_fip7I2A9WhJSEU8.\"'>\n"
    "  <id>me@gmail.com</id>\n"
    "  <title>김 철수&apos;s Contacts</title>\n"
    "  <link rel='next' type='application/atom+xml' href='http://h/m8/feeds/contacts/me%40gmail.com/full?start-index=26&amp;max-results=25'/>\n"
    "  <entry gd:etag='\"Qn8_eDVSLit7I2A9WhJSEU0KQQU.\"'>\n"
    "    <id>http://h/m8/feeds/contacts/me%40gmail.com/base/c1</id>\n"
    "    <gd:name><gd:fullName>O&#39;Neil &amp; 홍길동</gd:fullName></gd:name>\n"
    "    <gd:structuredPostalAddress rel='http://schemas.google.com/g/2005#home'>\n"
    "      <gd:formattedAddress>서울 강남구\n역삼동 1</gd:formattedAddress>\n"
    "    </gd:structuredPostalAddress>\n"
    "    <gd:email rel='http://schemas.google.com/g/2005#home' address='a&amp;b@x.kr' primary=\"true\"/>\n"
    "    <content type='text'>줄1&lt;br&gt;</content>\n"
    "  </entry>\n"
    "</feed>\n";

// One document, the dump expected from it, and whether Damage() must stay empty.
struct Row {
    const char *what;
    std::string input;
    std::string tree;
    bool whole; // no damage reported
};

TEST(ECXMLParser, DocumentsReadAsTreesAndWriteBackToTheSameTrees)
{
    // Two rules show up all over these rows. A value in double quotes is stored without them,
    // while one in single quotes keeps them, so j='q' dumps as j='q' but k="v w" as k=v w. End
    // tags are not matched by name: in <a><b><c></x></y>t</a> the </x> closes c, the </y> closes
    // b, and the text therefore belongs to a.
    const std::vector<Row> rows = {
        {"line break pair inside a text dropped", "<a>x\r\ny</a>", "a\"xy\"", true},
        {"lone line feed kept", "<a>x\ny</a>", "a\"x\ny\"", true},
        {"spaces collapsed, ends trimmed", "<a>  x    y  </a>", "a\"x y\"", true},
        {"texts around a child joined", "<a>x<b/>y</a>", "a\"x\r\ny\"[b]", true},
        {"<br/> joins texts, no child", "<a>x<br/>y</a>", "a\"x\r\ny\"", true},
        {"quote kinds", "<a k=\"v w\" j='q' t='x y'/>", "a(k=v w;j='q';t='x y')", true},
        {"escaped ampersand before lt;", "<a>&amp;lt;</a>", "a\"&lt;\"", true},
        {"joined text unescaped once", "<a>p&amp;amp;q<br/>r&amp;gt;</a>", "a\"p&amp;q\r\nr&gt;\"", true},
        {"numeric references and apos", "<a>O&#39;Neil &apos;&#x41;&#xAC00;</a>", "a\"O'Neil 'A가\"", true},
        {"references naming no character kept", "<a>&#0;&#xD800;&bogus;&#12x;</a>", "a\"&#0;&#xD800;&bogus;&#12x;\"", true},
        {"attribute values unescaped once", "<a h='a&amp;b' q=\"&quot;x&quot;\" n=\"&amp;amp;\"/>",
         "a(h='a&b';q=\"x\";n=&amp;)", true},
        {"empty attribute dropped", "<a e=\"\" f=\"1\"/>", "a(f=1)", true},
        {"tab, CR and LF separate inside tags", "<a\n b=\"x\"\tc=\"y\"><d\r\ne=\"1\"/></a\n>", "a(b=x;c=y)[d(e=1)]",
         true},
        {"CDATA kept raw", "<a>t<![CDATA[<x> & ]]]></a>", "a\"t\"<<x> & ]>", true},
        {"comments with > skipped", "<a><!-- x > y -->t<!---->u</a>", "a\"t\r\nu\"", true},
        {"instructions and DOCTYPE skipped, stylesheet kept",
         "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n<!DOCTYPE feed [ <!ENTITY e \"v\"> ]>"
         "<?app data?><feed><entry/></feed>",
         "feed[entry]", true},
        {"byte-order mark skipped", "\xEF\xBB\xBF<a/>", "a", true},
        {"end tags close whatever is open", "<a><b><c></x></y>t</a>", "a\"t\"[b[c]]", true},
        {"surplus end tags ignored", "<a><b></b></a></a></z>", "a[b]", false},
        {"truncated inside a tag", "<a><b", "a[b]", false},
        {"truncated inside an element", "<a><b>text", "a[b\"text\"]", false},
        {"element after the document element", "<a/><b/>", "a[b]", false},
        {"no document element", "  text  ", "\"text\"", false},
        {"empty input", "", "", false},
        {"namespaces as in the feeds", kFeed,
         "feed(xmlns='http://www.w3.org/2005/Atom';xmlns:gd='http://schemas.google.com/g/2005';"
         "xmlns:gContact='http://schemas.google.com/contact/2008';gd:etag='W/\"CUMBRHo_fip7I2A9WhJSEU8.\"')"
         "[id\"me@gmail.com\",title\"김 철수's Contacts\","
         "link(rel='next';type='application/atom+xml';"
         "href='http://h/m8/feeds/contacts/me%40gmail.com/full?start-index=26&max-results=25'),"
         "entry(gd:etag='\"Qn8_eDVSLit7I2A9WhJSEU0KQQU.\"')[id\"http://h/m8/feeds/contacts/me%40gmail.com/base/c1\","
         "gd:name[gd:fullName\"O'Neil & 홍길동\"],"
         "gd:structuredPostalAddress(rel='http://schemas.google.com/g/2005#home')"
         "[gd:formattedAddress\"서울 강남구\n역삼동 1\"],"
         "gd:email(rel='http://schemas.google.com/g/2005#home';address='a&b@x.kr';primary=true),"
         "content(type='text')\"줄1<br>\"]]",
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Both tokenizers must lead to the same tree and the same verdict on damage.
        for (bool large : {false, true}) {
            TECXMLParser parser;
            load(parser, row.input, large);
            EXPECT_EQ(dump(*parser.RootItem()), row.tree) << (large ? "whole stream" : "buffered");
            EXPECT_EQ(parser.Damage().empty(), row.whole) << parser.Damage();
        }

        // The round trip compares trees, not bytes, because the writer lays the document out in
        // its own way.
        TECXMLParser parser;
        load(parser, row.input);
        const std::string written = saved(parser);
        TECXMLParser again;
        load(again, written);
        // Input without a document element dumps as nothing or as bare quoted text; such rows are
        // only saved and loaded, not compared.
        if (!row.tree.empty() && row.tree[0] != '"') { // a document element was read
            EXPECT_EQ(dump(*again.RootItem()), row.tree) << written;
            // This holds for the damaged rows too: "<a><b" is written back with its end tags and
            // so reads as complete.
            EXPECT_EQ(again.Damage(), "") << written;
        }
    }
}

TEST(ECXMLParser, DamageNamesTheProblemAndItsLine)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<feed>\n<entry>\n", "unclosed element <entry> on line 3"},
        {"<feed>\n<entry></entry>\n</fe", "input ends inside markup on line 3"},
        {"<a>\n</a>\n</a>", "surplus end tag on line 3"},
        {"<?xml version='1.0'?>\n", "no document element on line 2"},
    };
    for (const auto &[input, damage] : cases) {
        TECXMLParser parser;
        load(parser, input);
        EXPECT_EQ(parser.Damage(), damage) << input;
    }
}

TEST(ECXMLParser, WritesIndentedStartAndEndTags)
{
    TECXMLParser parser;
    TXMLItem *a = parser.RootItem();
    a->SetName("a");
    XmlParams params;
    params.Add("k", "1&2");
    a->SetParams(params);
    a->SetText("x<y");
    a->New()->SetName("b");
    // Text gets a line of its own, two spaces deeper than its element, and an empty element is
    // still written as a start and an end tag.
    EXPECT_EQ(a->AsXMLText(), "<a k=\"1&amp;2\">\r\n  x&lt;y\r\n  <b>\r\n  </b>\r\n</a>\r\n");

    parser.SetStyleSheet("s.xsl");
    // In a saved document the root element itself is indented by one step, unlike in AsXMLText.
    EXPECT_EQ(saved(parser), "<?xml version=\"1.0\" encoding=\"ISO8859-1\" ?>\r\n"
                             "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\r\n"
                             "  <a k=\"1&amp;2\">\r\n    x&lt;y\r\n    <b>\r\n    </b>\r\n  </a>\r\n");

    parser.SetCrLfInAsString(false);
    a->SetText("p\r\nq");
    // With the flag off there are no line breaks or indents at all. The CR LF inside the text
    // becomes <br/>, which the reader turns back into CR LF.
    EXPECT_EQ(a->AsXMLText(), "<a k=\"1&amp;2\">p<br/>q<b></b></a>");

    // Line breaks and tabs in attribute values come back as they were.
    params.Clear();
    params.Add("v", "1\r\n2\t3\n4 <5>");
    a->SetParams(params);
    TECXMLParser again;
    load(again, a->AsXMLText());
    // The check is on the value read back, so the way the writer escapes these characters is left
    // open.
    EXPECT_EQ(again.RootItem()->Params().Value("v"), "1\r\n2\t3\n4 <5>");

    // A cleared document writes no "</>" that would close an element when read back.
    parser.Clear();
    // The pointer from before Clear is still used here, so the parser has to empty its root item
    // in place rather than replace it.
    EXPECT_EQ(a->AsXMLText(), "");
}

TEST(ECXMLParser, FilesLoadAndSaveWithTheLongLineFallback)
{
    TempHome home;
    // One line longer than the read buffer reads as the same feed written on many lines.
    std::string oneLine = "<feed>";
    std::string manyLines = "<feed>\n";
    for (int i = 0; i < 300; ++i) {
        const std::string entry = "<entry id=\"" + std::to_string(i) + "\">n" + std::to_string(i) + "</entry>";
        oneLine += entry;
        manyLines += entry + "\n";
    }
    oneLine += "</feed>";
    manyLines += "</feed>\n";
    // Guards the point of the test: the 300 entries make a single line of 8193 bytes. The buffered
    // tokenizer throws on a line that does not fit its buffer, yet LoadFromFile must still deliver
    // all entries without damage.
    ASSERT_GT(oneLine.size(), 5000u);
    ASSERT_TRUE(home.ok());
    const std::string file = home.file("feed.xml");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(file, std::ios::binary) << oneLine;

    TECXMLParser parser;
    parser.LoadFromFile(file);
    TECXMLParser reference;
    // The line feeds between the entries are white space only and leave no text on the feed
    // element, so both dumps can be equal.
    load(reference, manyLines);
    EXPECT_EQ(parser.RootItem()->SubItemCount(), 300);
    EXPECT_EQ(dump(*parser.RootItem()), dump(*reference.RootItem()));
    EXPECT_EQ(parser.Damage(), "");

    // An .xsl file gets no stylesheet line.
    parser.SetStyleSheet("s.xsl");
    // The upper-case extension checks that it is recognised whatever its case.
    parser.SaveToFile(home.file("out.XSL"));
    std::ifstream in(home.file("out.XSL"), std::ios::binary);
    // The braces keep this from being parsed as a function declaration.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find("stylesheet"), std::string::npos);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO8859-1\" ?>\r\n  <feed>\r\n", 0), 0u);

    EXPECT_THROW(parser.LoadFromFile(home.file("missing.xml")), std::runtime_error);
}

TEST(ECXMLParser, ItemsByPathNamesAndMoves)
{
    TECXMLParser parser;
    load(parser, "<root><a><x/></a><c/></root>");
    TXMLItem *root = parser.RootItem();
    TXMLItem *a = root->SubItem(0);

    TXMLItem *b = root->ItemByPath("A/b"); // names compare ignoring case; b is made
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Parent(), a);
    EXPECT_EQ(b->FullName(), "root/a/b/");
    // A trailing slash changes nothing, and an existing child is returned rather than a second one
    // made.
    EXPECT_EQ(a->ItemByPath("x/"), a->SubItem(0));
    // A leading slash starts from the root, and the first name after it stands for the root
    // without being compared. "/root/c" therefore looks for c below the root.
    EXPECT_EQ(b->ItemByPath("/whatever"), root);
    EXPECT_EQ(b->ItemByPath("/"), root);
    EXPECT_EQ(b->ItemByPath("/root/c"), root->SubItem(1));
    EXPECT_EQ(root->ItemByPath(""), nullptr);
    // Both missing levels are made, p below a and q below p.
    EXPECT_EQ(a->ItemByPath("p/q")->FullName(), "root/a/p/q/");
    EXPECT_EQ(dump(*root), "root[a[x,b,p[q]],c]");
    // The children of a are now x, b and p, so index 2 is p, and q goes with it.
    a->Delete(2);

    TXMLItem *c = root->SubItem(1);
    // The item leaves its old parent and is appended after the last child of the new one.
    c->SetParent(a);
    EXPECT_EQ(dump(*root), "root[a[x,b,c]]");
    // b is a child of a. The refused call must leave the tree as it was, which the next dump
    // confirms.
    EXPECT_THROW(a->SetParent(b), std::invalid_argument); // would make a loop
    a->Move(c, 0);
    EXPECT_EQ(dump(*root), "root[a[c,x,b]]");
    // The second argument is the index where the search starts. From 1 on, "B" finds b at 2, while
    // c sits at 0 and is missed, giving -1.
    EXPECT_EQ(a->IndexOfName("B", 1), 2);
    EXPECT_EQ(a->IndexOfName("c", 1), -1);
    // Deletes the item that c points to, so that pointer must not be used from here on.
    a->Delete(0);
    EXPECT_EQ(dump(*root), "root[a[x,b]]");
}

TEST(ECXMLParser, EventsAndTheirAllowFlags)
{
    TECXMLParser parser;
    std::vector<std::string> seen;
    parser.XMLItemChanged = [&](TECXMLParser &, TXMLItem &item) { seen.push_back("changed " + item.Name()); };
    parser.OnLoaded = [&](TECXMLParser &sender) { seen.push_back("loaded " + sender.RootItem()->Name()); };
    parser.OnCleared = [&](TECXMLParser &) { seen.push_back("cleared"); };
    load(parser, "<a><b/></a>");
    EXPECT_EQ(seen, (std::vector<std::string>{"loaded a"})); // no change events while loading

    parser.RootItem()->SubItem(0)->SetText("t");
    EXPECT_EQ(seen.back(), "changed b");

    parser.BeforeLoad = [](TECXMLParser &, bool &allow) { allow = false; };
    parser.BeforeClear = [](TECXMLParser &, bool &allow) { allow = false; };
    // Both calls are refused by the handlers above. The load must give up before it touches the
    // old tree, which keeps the text set earlier.
    load(parser, "<other/>");
    parser.Clear();
    EXPECT_EQ(dump(*parser.RootItem()), "a[b\"t\"]");
    // An empty handler counts as consent, so this Clear goes through.
    parser.BeforeClear = nullptr;
    parser.Clear();
    EXPECT_EQ(seen.back(), "cleared");
    EXPECT_EQ(dump(*parser.RootItem()), "");
}

TEST(ECXMLParser, FuzzedInputNeverCrashesAndDamageIsReported)
{
    // A fixed seed makes the run repeatable, so a failing input can be produced again.
    std::mt19937 random(20261226);
    const std::string feed = kFeed;

    // Every cut of the feed before its end tag is complete is reported as damaged.
    const std::size_t whole = feed.rfind("</feed>") + 7;
    for (std::size_t cut = 0; cut < whole; ++cut) {
        TECXMLParser parser;
        load(parser, feed.substr(0, cut));
        ASSERT_FALSE(parser.Damage().empty()) << "cut at " << cut;
    }

    // Random markup-heavy bytes and mutations of the feed: no crash, no hang, both tokenizers agree,
    // and the tree written back reads again.
    const std::string alphabet = "<<<>>>//!?-[]\"'=&;# \r\n\tabxCDAT\xEA\xB0\x80";
    // The third parser only has to get through the saved text; its tree is not compared. A failed
    // assertion leaves this lambda alone, so the rounds go on.
    const auto check = [](const std::string &input) {
        TECXMLParser buffered;
        load(buffered, input);
        TECXMLParser large;
        load(large, input, true);
        ASSERT_EQ(dump(*buffered.RootItem()), dump(*large.RootItem())) << input;
        TECXMLParser again;
        load(again, saved(buffered));
    };
    for (int round = 0; round < 1500; ++round) {
        std::string input;
        const int length = std::uniform_int_distribution<int>(0, 200)(random);
        // Bytes are picked singly, so the three bytes of the alphabet's last character can land
        // apart and form invalid UTF-8.
        for (int i = 0; i < length; ++i)
            input += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        check(input);

        std::string mutated = feed;
        for (int edits = std::uniform_int_distribution<int>(1, 6)(random); edits > 0; --edits) {
            // size() - 1 would wrap around on an empty string. At most six bytes are erased from a
            // much longer feed, so that cannot happen.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, mutated.size() - 1)(random);
            // Drawn as an int and then cast, because char is not a permitted type for this
            // distribution.
            const char byte = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            switch (random() % 3) {
            case 0: mutated[at] = byte; break;
            case 1: mutated.insert(at, 1, byte); break;
            default: mutated.erase(at, 1); break;
            }
        }
        check(mutated);
    }

    // Hostile nesting stays bounded: the deeper elements become siblings, and freeing and
    // writing the tree do not run out of stack.
    for (const int levels : {600, 100000}) {
        std::string deep;
        for (int i = 0; i < levels; ++i)
            deep += "<a>\n";
        TECXMLParser parser;
        load(parser, deep + "<b/>");
        EXPECT_EQ(depthOf(*parser.RootItem()), TECXMLParser::kMaxDepth + 1);
        // With one <a> per line, the line number shows how far the nesting got before it was
        // reported. It is the same for 600 and 100000 levels, so the elements that follow do not
        // replace the first report.
        EXPECT_EQ(parser.Damage().rfind("elements nested too deep on line 513", 0), 0u) << parser.Damage();
        if (levels == 600) {
            // The <b/> comes after all the nested elements, so finding it shows that elements past
            // the limit are kept and written.
            EXPECT_NE(saved(parser).find("<b>"), std::string::npos);
        }
    }
}

} // namespace
