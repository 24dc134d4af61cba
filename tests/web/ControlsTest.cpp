// Controls on their own: what each kind takes from the browser, pictures, escaping, layout, command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <jpeglib.h>

#include "platform/web/Form.h"
#include "platform/web/Html.h"
#include "platform/web/ServerModule.h"

namespace {

// Builds a real 2x2 RGB JPEG in memory with libjpeg, so the picture tests have valid JPEG bytes
// without a file on disk.
std::string TinyJpeg() {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = 2;
    c.image_height = 2;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    // One row of two pixels at three components each is 6 bytes; the loop writes this same row
    // until next_scanline reaches image_height, so it runs twice.
    unsigned char row[6] = {255, 0, 0, 0, 255, 0};
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The buffer jpeg_mem_dest filled belongs to the caller, so its size bytes are copied into the
    // string before the compressor is destroyed and the buffer freed.
    std::string out(reinterpret_cast<char*>(buf), size);
    jpeg_destroy_compress(&c);
    free(buf);
    return out;
}

// Renders one control into a fresh context and hands back the HTML it gathered, so each check
// looks at that control's markup alone.
std::string RenderOf(const web::Control& c) {
    web::RenderContext ctx("s", nullptr);
    c.Render(ctx);
    return ctx.Html;
}

}  // namespace

TEST(PostedValues, EditTakesValidTextUpToItsCap) {
    struct Case { std::string posted; bool taken; std::string text; } cases[] = {
        {"abc", true, "abc"},
        {"", true, ""},
        {"abcdefgh", true, "abcde"},                  // cut at MaxLength characters
        {"ÁéÍõÜxyz", true, "ÁéÍõÜ"},                 // characters, not bytes
        {"a\r\nb", true, "a  b"},                     // one line
        {std::string("ab\xC3", 3), false, "keep"},     // cut UTF-8 sequence
        {std::string("\xC0\xAF", 2), false, "keep"},   // overlong form
        {std::string("\xED\xA0\x80", 3), false, "keep"},  // surrogate
        // What the shop's database (Windows-1252) cannot hold becomes '?' before the cap: a table code typed
        // with an emoji is no other table's code; a byte order mark, digits of another script.
        {"12\xF0\x9F\x8D\x95", true, "12?"},
        {"\xEF\xBB\xBF" "7", true, "?7"},
        {"\xD9\xA3", true, "?"},
        {"€‚ƒ„\xE2\x86\x92ÿ", true, "€‚ƒ„?"},           // Windows-1252's own characters stay; an arrow does not
        {"\xE2\x86\x92\xE2\x86\x92" "abcdefg", true, "??abc"},
    };
    for (const auto& c : cases) {
        web::Edit e;
        e.MaxLength = 5;
        e.Text = "keep";
        // TakePostedValue reports whether the post was taken. "a\r\nb" is taken as "a  b" because
        // CR and LF each become a space.
        EXPECT_EQ(e.TakePostedValue(c.posted), c.taken) << c.posted;
        EXPECT_EQ(e.Text, c.text) << c.posted;
    }
}

// CRLF and a lone CR both become "\n" before the cap. "ab\r\ncd\ref" turns into "ab\ncd\nef",
// eight characters, and the cap of 6 keeps "ab\ncd\n". Lines() gives no empty entry after a final
// "\n", but it keeps an empty line between two others.
TEST(PostedValues, MemoKeepsLinesAndCap) {
    web::Memo m;
    m.MaxLength = 6;
    EXPECT_TRUE(m.TakePostedValue("ab\r\ncd\ref"));
    EXPECT_EQ(m.Text, "ab\ncd\n");
    EXPECT_EQ(m.Lines(), (std::vector<std::string>{"ab", "cd"}));
    m.Text = "x\n\ny";
    EXPECT_EQ(m.Lines(), (std::vector<std::string>{"x", "", "y"}));
    m.MaxLength = 100;
    // The emoji and the U+2028 line separator both become '?': only CR and LF start a new line.
    EXPECT_TRUE(m.TakePostedValue("Sem cebola \xF0\x9F\x99\x82\r\nBem passado\xE2\x80\xA8!"));
    EXPECT_EQ(m.Text, "Sem cebola ?\nBem passado?!");
}

// Only plain decimal digits naming an existing item are taken. A leading space, trailing letters,
// a sign, an empty post or a number too big for int all leave the index at -1 and the text empty.
// The choice of 1 made before the post is dropped, not kept.
TEST(PostedValues, SelectTakesOnlyAnIndexOfItsItems) {
    struct Case { std::string posted; int index; } cases[] = {
        {"0", 0}, {"2", 2}, {"3", -1}, {"-1", -1}, {"", -1}, {"1x", -1}, {" 1", -1}, {"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        web::Select s;
        s.Items = {"a", "b", "c"};
        s.SetItemIndex(1);
        s.TakePostedValue(c.posted);
        EXPECT_EQ(s.ItemIndex(), c.index) << c.posted;
        EXPECT_EQ(s.Text(), c.index < 0 ? "" : s.Items[static_cast<std::size_t>(c.index)]) << c.posted;
    }
}

// The index is checked against Items when it is read, so removing the chosen item, or setting an
// index past the end, reads back as -1.
TEST(PostedValues, SelectIndexNeverOutlivesItsItems) {
    web::Select s;
    EXPECT_EQ(s.ItemIndex(), -1);  // nothing chosen until someone chooses
    s.Items = {"a", "b"};
    EXPECT_EQ(s.Text(), "");
    s.SetItemIndex(1);
    s.Items.pop_back();
    EXPECT_EQ(s.ItemIndex(), -1);
    EXPECT_EQ(s.Text(), "");
    s.SetItemIndex(5);
    EXPECT_EQ(s.ItemIndex(), -1);
}

// A quantity as a phone's keyboard posts it, whatever the phone's language: one ',' or '.' starts the
// decimals. Anything else is refused, shown back as typed and never read as another number.
TEST(PostedValues, NumberEditReadsCommaOrPointAndRefusesWhatIsNoNumber) {
    // A fresh edit for each case, with the range 0..300, 3 decimals and a starting value of 7, so
    // a refused post is seen to clear the 7 rather than keep it.
    auto quantity = [] {
        auto n = std::make_unique<web::NumberEdit>();
        n->Min = 0;
        n->Max = 300;
        n->Decimals = 3;
        n->AccessibleName = "Quantidade";
        n->SetValue(7);
        return n;
    };
    // Rounding comes before the range: "2,3456" becomes 2.346 and "0,0004" becomes 0. Out-of-range
    // numbers are clamped rather than refused: "-1" gives Min 0, and "301" gives Max 300.
    struct Taken { std::string posted; double value; } taken[] = {
        {"1,5", 1.5}, {"1.5", 1.5}, {"0,5", 0.5}, {" 2 ", 2}, {"\t12,\n", 12}, {",25", 0.25}, {"+3", 3},
        {"1.234", 1.234},                   // one separator starts the decimals: never a thousands point
        {"2,3456", 2.346}, {"0,0004", 0},   // three decimals kept, the rest rounded
        {"-1", 0}, {"301", 300}, {"1000000", 300},   // kept within the range
    };
    for (const auto& c : taken) {
        auto n = quantity();
        EXPECT_TRUE(n->TakePostedValue(c.posted)) << c.posted;
        EXPECT_TRUE(n->HasValue()) << c.posted;
        EXPECT_DOUBLE_EQ(n->Value(), c.value) << c.posted;
    }
    // An empty or blank post gets the message without quotes. Anything else is trimmed and quoted
    // back, as " 1,5x " becomes "1,5x". Bytes that are not valid UTF-8 are never quoted and get
    // the empty-post message.
    struct Refused { std::string posted, message; } refused[] = {
        {"", "Quantidade: digite um número."},
        {"  ", "Quantidade: digite um número."},
        {"abc", "Quantidade: \"abc\" não é um número."},
        {" 1,5x ", "Quantidade: \"1,5x\" não é um número."},
        {"1.234,5", "Quantidade: \"1.234,5\" não é um número."},   // grouping is refused, not guessed
        {"1,234.5", "Quantidade: \"1,234.5\" não é um número."},
        {"1e3", "Quantidade: \"1e3\" não é um número."},
        {"1 5", "Quantidade: \"1 5\" não é um número."},
        {"--1", "Quantidade: \"--1\" não é um número."},
        {",", "Quantidade: \",\" não é um número."},
        {"nan", "Quantidade: \"nan\" não é um número."},
        {"1e999", "Quantidade: \"1e999\" não é um número."},
        {"\xD9\xA1\xD9\xAB\xD9\xA5", "Quantidade: \"\xD9\xA1\xD9\xAB\xD9\xA5\" não é um número."},   // other digits
        {std::string("1\xC3", 2), "Quantidade: digite um número."},   // broken UTF-8 is not shown back
    };
    for (const auto& c : refused) {
        auto n = quantity();
        EXPECT_FALSE(n->TakePostedValue(c.posted)) << c.posted;
        EXPECT_FALSE(n->HasValue()) << c.posted;
        // Value() on a refused edit throws web::Error carrying the message above; reaching
        // ADD_FAILURE means it returned a number instead.
        try {
            (void)n->Value();
            ADD_FAILURE() << c.posted << " read as a number";
        } catch (const web::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        n->SetValue(2);   // the code setting a number ends the refusal
        EXPECT_TRUE(n->HasValue());
        EXPECT_EQ(n->Value(), 2);
    }
    // A good post after a refused one is read again.
    auto n = quantity();
    n->TakePostedValue("x");
    // The refusal from "x" does not stick: the next good post is parsed on its own.
    EXPECT_TRUE(n->TakePostedValue("0,25"));
    EXPECT_EQ(n->Value(), 0.25);
}

// Only yyyy-mm-dd with two-digit month and day, naming a real date, is taken. Leap years follow
// the calendar: 2024 and 2000 have 29 February, but 2023 and 1900 do not. The date is shown back
// as dd/mm/yyyy.
TEST(PostedValues, DatePickerTakesOnlyRealCalendarDatesAndIsEmptyOtherwise) {
    struct Case { std::string posted; bool taken; std::string text; } cases[] = {
        {"2026-12-01", true, "01/12/2026"}, {"2024-02-29", true, "29/02/2024"}, {"2000-02-29", true, "29/02/2000"},
        {"2023-02-29", false, ""}, {"1900-02-29", false, ""}, {"2026-13-01", false, ""}, {"2026-04-31", false, ""},
        {"2026-00-10", false, ""}, {"10/12/2026", false, ""}, {"2026-1-1", false, ""},
        {"", false, ""},   // a picker cleared on the phone
    };
    for (const auto& c : cases) {
        web::DatePicker d;
        d.AccessibleName = "Data Final";
        // The time is set to 14:30 so the test can see that a posted date replaces only the year,
        // month and day.
        DateTime start;
        start.year = 2026, start.month = 12, start.day = 10, start.hour = 14, start.minute = 30;
        d.SetDate(start);
        EXPECT_EQ(d.TakePostedValue(c.posted), c.taken) << c.posted;
        EXPECT_EQ(d.HasDate(), c.taken) << c.posted;
        if (c.taken) {
            EXPECT_EQ(d.Text(), c.text) << c.posted;
            EXPECT_EQ(d.Date().hour, 14) << "the time of day stays";
            continue;
        }
        // The date held before is gone: nothing reads it, and the phone shows the picker empty.
        EXPECT_THROW((void)d.Text(), web::Error) << c.posted;
        try {
            (void)d.Date();
            ADD_FAILURE() << c.posted << " read as a date";
        } catch (const web::Error& e) {
            EXPECT_STREQ(e.what(), "Data Final: escolha uma data.");
        }
        // A refused post renders an empty value attribute rather than the date held before it.
        EXPECT_NE(RenderOf(d).find(" value=\"\""), std::string::npos) << RenderOf(d);
        // SetDate after a refusal makes the picker hold a date again.
        d.SetDate(start);
        EXPECT_TRUE(d.HasDate());
        EXPECT_EQ(d.Text(), "10/12/2026");
    }
}

// A file that cannot be opened throws web::Error with the quoted path and the system's reason, and
// the image stays empty.
TEST(Pictures, MissingFileGivesTheLoadersMessage) {
    web::Image img;
    try {
        img.LoadFromFile("no-such-picture.jpg");
        FAIL() << "no exception";
    } catch (const web::Error& e) {
        EXPECT_STREQ(e.what(), "Cannot open file \"no-such-picture.jpg\". No such file or directory");
    }
    EXPECT_TRUE(img.Empty());
}

// Text, empty bytes, the first 3 bytes of a JPEG and a PNG signature are all refused with
// web::Error. After each refusal the picture loaded earlier stays, so Empty() remains false.
TEST(Pictures, JpegBytesAreCheckedAndBadOnesKeepThePicture) {
    const std::string jpeg = TinyJpeg();
    web::Image img;
    img.LoadFromJpeg(jpeg);
    ASSERT_FALSE(img.Empty());
    EXPECT_EQ(img.MimeType(), "image/jpeg");
    for (std::string bad : {std::string("not a picture"), std::string(), jpeg.substr(0, 3),
                            std::string("\x89PNG\r\n\x1a\n0000", 12)}) {
        EXPECT_THROW(img.LoadFromJpeg(bad), web::Error);
        EXPECT_FALSE(img.Empty());
    }
    // A blob with the 8-byte picture header is read past the header.
    std::string blob = std::string("\x01\x00\x00\x01", 4);
    const auto n = static_cast<std::uint32_t>(jpeg.size());
    blob += static_cast<char>(n & 0xFF);
    blob += static_cast<char>((n >> 8) & 0xFF);
    blob += static_cast<char>((n >> 16) & 0xFF);
    blob += static_cast<char>((n >> 24) & 0xFF);
    web::Image fromBlob;
    EXPECT_NO_THROW(fromBlob.LoadFromBlob(blob + jpeg));
    // A blob without the header is read as a bare JPEG.
    EXPECT_NO_THROW(fromBlob.LoadFromBlob(jpeg));
    // A header followed by bytes that are not a JPEG throws rather than loading the garbage.
    EXPECT_THROW(fromBlob.LoadFromBlob(blob + "garbage"), web::Error);
}

// The .jpg name alone is not enough: a file holding text throws, and the same path loads once real
// JPEG bytes are written into it.
TEST(Pictures, FileWithJpegNameMustHoldAJpeg) {
    const std::string path = ::testing::TempDir() + "/fake.jpg";
    {
        // The temporary stream closes at the end of the block, so the file is complete before it
        // is loaded.
        std::ofstream(path) << "text";
    }
    web::Image img;
    EXPECT_THROW(img.LoadFromFile(path), web::Error);
    {
        // Binary mode writes the JPEG bytes exactly as they are.
        std::ofstream(path, std::ios::binary) << TinyJpeg();
    }
    EXPECT_NO_THROW(img.LoadFromFile(path));
    std::remove(path.c_str());
}

// Every control that shows text gets the same markup. The Button's UI value also tries to break
// out of its attribute, and no raw tag, quote or onclick attribute may survive anywhere.
TEST(Rendering, EveryTextIsEscaped) {
    const std::string evil = "<script>alert('x')</script> & \"q\"";
    web::Form form;
    auto* l = form.add<web::Label>("L");
    l->Caption = evil;
    auto* s = form.add<web::Select>("S");
    s->Items = {evil};
    auto* e = form.add<web::Edit>("E");
    e->Text = evil;
    auto* list = form.add<web::List>("Li");
    list->Items = {evil};
    auto* b = form.add<web::Button>("B");
    b->Caption = evil;
    b->UI = "confirm\" onclick=\"x";
    auto* m = form.add<web::Memo>("M");
    m->Text = evil;
    const std::string html = RenderOf(form);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("'x'"), std::string::npos);
    EXPECT_EQ(html.find("\"q\""), std::string::npos);
    EXPECT_EQ(html.find("onclick=\""), std::string::npos);
    // The expected escaping turns < > & " and ' into entities, with the apostrophe written as
    // &#39;.
    EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;"), std::string::npos);
    EXPECT_EQ(web::HtmlEscape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
}

TEST(Rendering, InputsCarryTheirCaptionAndKeyboard) {
    web::Form form;
    auto* code = form.add<web::Edit>("EditCodigo");
    code->AccessibleName = "Código \"1\"";
    code->InputMode = "numeric";
    auto* pass = form.add<web::Edit>("EditSenha");
    pass->Password = true;
    pass->InputMode = "numeric";
    form.add<web::Edit>("EditTexto");
    auto* sel = form.add<web::Select>("Sel");
    sel->AccessibleName = "Usuário";
    const std::string html = RenderOf(form);
    // The caption is escaped inside aria-label just as page text is.
    EXPECT_NE(html.find("aria-label=\"Código &quot;1&quot;\" class=\"w-edit\""), std::string::npos) << html;
    EXPECT_NE(html.find("inputmode=\"numeric\""), std::string::npos);
    EXPECT_NE(html.find("aria-label=\"Usuário\""), std::string::npos);
    // A password keeps the phone's text keyboard; an input without a caption gets no empty label.
    const auto at = html.find("id=\"EditSenha\"");
    ASSERT_NE(at, std::string::npos);
    // Only the password's own tag is cut out, from its id to the next '>', so the numeric keyboard
    // on EditCodigo cannot match here.
    const std::string passTag = html.substr(at, html.find('>', at) - at);
    EXPECT_EQ(passTag.find("inputmode"), std::string::npos) << passTag;
    // EditTexto has no AccessibleName, and it must render no aria-label at all.
    EXPECT_EQ(html.find("aria-label=\"\""), std::string::npos);
}

// A number edit is a text input with the decimal keypad: the server reads what was typed, not the browser
// (whose number inputs take "1,5" for 15 in some languages). It shows its number the Brazilian way, and a
// refused text as it was typed.
TEST(Rendering, NumberEditIsATextInputWithTheDecimalKeypad) {
    web::NumberEdit n;
    n.Min = 0;
    n.Max = 300;
    n.Decimals = 3;
    // "1.5" is read as 1.5 and rendered back with a comma as "1,5".
    n.TakePostedValue("1.5");
    std::string html = RenderOf(n);
    EXPECT_NE(html.find("type=\"text\" inputmode=\"decimal\""), std::string::npos) << html;
    EXPECT_NE(html.find(" value=\"1,5\""), std::string::npos) << html;
    EXPECT_EQ(html.find("type=\"number\""), std::string::npos) << html;
    n.SetValue(2);
    // A whole number is rendered with no decimals.
    EXPECT_NE(RenderOf(n).find(" value=\"2\""), std::string::npos) << RenderOf(n);
    n.TakePostedValue("<b>1,5\"");
    html = RenderOf(n);
    // A refused text is shown back as typed, but escaped inside the value attribute.
    EXPECT_NE(html.find(" value=\"&lt;b&gt;1,5&quot;\""), std::string::npos) << html;
}

// These expectations read Anchors as left, top, right, bottom. With left and right both set, the
// width becomes a right offset: 319 - 24 - 272 = 23px. With only right set, the width is kept and
// right is 319 - 274 - 45 = 0px.
TEST(Rendering, AnchoredControlsStretchWithTheirParent) {
    web::Form form;
    auto* frame = form.add<web::Frame>("F");
    frame->Width = 319;
    frame->Height = 494;
    auto* edit = frame->add<web::Edit>("E");
    edit->Left = 24, edit->Top = 195, edit->Width = 272, edit->Height = 47;
    edit->Anchors = {true, true, true, false};
    auto* icon = frame->add<web::Image>("I");
    icon->Left = 274, icon->Top = 0, icon->Width = 45, icon->Height = 45;
    icon->Anchors = {false, true, true, false};
    const std::string html = RenderOf(form);
    EXPECT_NE(html.find("left:24px;right:23px;top:195px;height:47px;"), std::string::npos) << html;
    EXPECT_NE(html.find("right:0px;width:45px;top:0px;height:45px;"), std::string::npos) << html;
}

// ShowOnly hides the frame's siblings under the same parent. A hidden frame is not rendered at
// all, so its id is absent from the HTML.
TEST(Rendering, ShowOnlyLeavesExactlyOneFrameVisible) {
    web::Form form;
    auto* body = form.add<web::Panel>("pBody");
    auto* a = body->add<web::Frame>("A");
    auto* b = body->add<web::Frame>("B");
    auto* c = body->add<web::Frame>("C");
    web::ShowOnly(b);
    EXPECT_FALSE(a->Visible);
    EXPECT_TRUE(b->Visible);
    EXPECT_FALSE(c->Visible);
    const std::string html = RenderOf(form);
    EXPECT_NE(html.find("id=\"pBody-B\""), std::string::npos);
    EXPECT_EQ(html.find("id=\"pBody-A\""), std::string::npos);
}

// Names must be unique only among the children of one parent: "UnimLabel1" inside P is allowed,
// and its id joins the two names with '-'. A name is refused when it contains '-', starts with
// '_', or is empty.
TEST(Controls, NamesAreUniqueAndSafeForThePage) {
    web::Form form;
    form.add<web::Label>("UnimLabel1");
    EXPECT_THROW(form.add<web::Label>("UnimLabel1"), web::Error);
    EXPECT_THROW(form.add<web::Label>("bad-name"), web::Error);
    EXPECT_THROW(form.add<web::Label>("_box"), web::Error);
    EXPECT_THROW(form.add<web::Label>(""), web::Error);
    auto* p = form.add<web::Panel>("P");
    auto* inner = p->add<web::Label>("UnimLabel1");
    EXPECT_EQ(inner->Id(), "P-UnimLabel1");
    EXPECT_EQ(form.FindById("P-UnimLabel1"), inner);
    EXPECT_EQ(form.FindById("P-Nothing"), nullptr);
    EXPECT_EQ(form.FindById("P"), p);
}

// Only "/port=" is read, in any case, with a value of digits alone in 1..65535. Anything else
// falls back to the default 8077, and a later /port replaces an earlier one.
TEST(CommandLine, PortArgument) {
    struct Case { std::vector<std::string> args; int port; } cases[] = {
        {{}, 8077},
        {{"/port=9000"}, 9000},
        {{"/PORT=9000"}, 9000},
        {{"/Port=9001", "/other=x"}, 9001},
        {{"/port=abc"}, 8077},
        {{"/port=0"}, 8077},
        {{"/port="}, 8077},
        {{"/port=-5"}, 8077},
        {{"/port=70000"}, 8077},
        {{"/port= 9000"}, 8077},
        {{"port=9000"}, 8077},
        {{"/port"}, 8077},
        {{"-port=9000"}, 8077},
        {{"/port=9000", "/port=9100"}, 9100},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(web::PortFromArguments(c.args, 8077), c.port) << shown;
    }
    // Names and values are lowercased. Entries without a leading '/' or without '=' are dropped,
    // so "/flag" is not kept.
    auto parsed = web::ParseSlashArguments({"/Name=VaLue", "x=y", "/flag"});
    EXPECT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed["name"], "value");
}
