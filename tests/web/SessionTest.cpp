// Sessions without HTTP: values before handlers, refused events, replays, message boxes, errors, ending.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "TestForm.h"

using namespace webtest;

namespace {

// Holds the session and a raw pointer to the form its factory built. The form stays null until
// Start runs that factory, and the object itself is handed to the session as a unique_ptr.
struct Built {
    std::unique_ptr<web::Session> session;
    TestForm* form = nullptr;
};

// A session whose form is built by Start; setup runs on the session's own thread, inside the start.
Built Make(bool synchronous, std::function<void(TestForm&)> setup = {}) {
    // slot points at b.form inside this local, so the form factory must run, here through Start,
    // before b is returned and moved.
    Built b;
    auto* slot = &b.form;
    b.session = std::make_unique<web::Session>(
        "0123456789abcdef0123456789abcdef", [synchronous] { return std::make_unique<TestModule>(synchronous); },
        [slot, setup] {
            auto f = std::make_unique<TestForm>();
            *slot = f.get();
            // setup runs from OnShow, which is reached while Start shows the form. It captures the
            // raw pointer because the unique_ptr itself is returned to the session.
            if (setup) f->OnShow = [raw = f.get(), setup] { setup(*raw); };
            return f;
        });
    // Start builds the module and the form and shows it, so setup, and any exception it throws,
    // happen inside this call (see AFailingStart below).
    b.session->Start();
    return b;
}

}  // namespace

// Each check runs once with an asynchronous module and once with a synchronous one, so both
// dispatch paths are covered.
TEST(Events, PostedValuesReachTheControlsBeforeTheHandler) {
    for (bool sync : {false, true}) {
        std::string seenText, seenChoice;
        auto b = Make(sync, [&](TestForm& f) {
            f.Screen->Go->OnClick = [&, &f = f] {
                seenText = f.Screen->Nome->Text;
                seenChoice = f.Screen->Choice->Text();
            };
        });
        // One click carries four values. The two for the shown screen are applied before OnClick,
        // while the hidden screen's input and the unknown id must be dropped.
        auto html = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo",
                                              {{"pBody-FrameTest-EditNome", "Maria José"},
                                               {"pBody-FrameTest-EditEscolha", "1"},
                                               {"pBody-FrameOther-EditNome", "hidden"},  // a hidden screen's input
                                               {"nothing-here", "x"}}));
        ASSERT_TRUE(html);
        // "Maria José" cut to MaxLength 5 keeps its first five characters, "Maria".
        EXPECT_EQ(seenText, "Maria");  // cut at MaxLength 5
        // The posted value "1" must show up in the handler as the text "dois".
        EXPECT_EQ(seenChoice, "dois");
        EXPECT_EQ(b.form->Other->Nome->Text, "");
    }
}

// Every case must still be answered with a page, yet run no handler and apply none of its posted
// values.
TEST(Events, RefusedEventsChangeNothing) {
    auto b = Make(false);
    int clicks = 0;
    b.form->Screen->Go->OnClick = [&] { ++clicks; };
    const std::vector<std::pair<std::string, std::string>> values = {{"pBody-FrameTest-EditNome", "abc"}};
    // Each before step undoes the previous case's change while making its own, so the cases only
    // work in this order.
    struct Case { const char* why; web::Event event; std::function<void()> before; } cases[] = {
        {"unknown control", Click(1, "pBody-FrameTest-Nothing", values), {}},
        {"hidden screen", Click(2, "pBody-FrameOther-UnimButtonGo", values), {}},
        {"control hidden", Click(3, "pBody-FrameTest-UnimButtonGo", values), [&] { b.form->Screen->Go->Visible = false; }},
        {"control disabled", Click(4, "pBody-FrameTest-UnimButtonGo", values),
         [&] { b.form->Screen->Go->Visible = true; b.form->Screen->Go->Enabled = false; }},
        {"parent disabled", Click(5, "pBody-FrameTest-UnimButtonGo", values),
         [&] { b.form->Screen->Go->Enabled = true; b.form->Screen->Enabled = false; }},
        {"label without handler", Click(6, "pBody-FrameTest-UnimLabelResult", values), [&] { b.form->Screen->Enabled = true; }},
        {"unknown event name", [&] { auto e = Click(7, "pBody-FrameTest-UnimButtonGo", values); e.Name = "drag"; return e; }(), {}},
        {"closed menu", [&] { auto e = Click(8, "UnimMenu1", values); e.Name = "menu"; e.Argument = "1"; return e; }(), {}},
    };
    for (auto& c : cases) {
        if (c.before) c.before();
        EXPECT_TRUE(b.session->Dispatch(c.event)) << c.why;
        EXPECT_EQ(clicks, 0) << c.why;
        // The edit staying empty proves the posted "abc" was dropped along with the click.
        EXPECT_EQ(b.form->Screen->Nome->Text, "") << c.why;
        EXPECT_EQ(b.form->otherClicks, 0) << c.why;
    }
    // The menu was never made visible, so the "closed menu" case must not have reached it.
    EXPECT_TRUE(b.form->menuIds.empty());
}

TEST(Events, ListAndMenuTakeOnlyTheirOwnLinesAndIds) {
    auto b = Make(false);
    std::vector<std::pair<int, std::string>> taps;
    b.form->Screen->Lines->OnClick = [&](int i, const std::string& t) { taps.emplace_back(i, t); };
    // A list tap names its line by index in Argument, and a menu tap names its id the same way.
    auto item = [](std::uint64_t seq, std::string arg) {
        web::Event e = Click(seq, "pBody-FrameTest-UnimList");
        e.Name = "item";
        e.Argument = std::move(arg);
        return e;
    };
    auto menu = [](std::uint64_t seq, std::string arg) {
        web::Event e = Click(seq, "UnimMenu1");
        e.Name = "menu";
        e.Argument = std::move(arg);
        return e;
    };
    // Of these four arguments only 1 is taken. 2, -1 and a non-number are refused, and ItemIndex
    // moves only for the accepted tap.
    b.session->Dispatch(item(1, "1"));
    b.session->Dispatch(item(2, "2"));
    b.session->Dispatch(item(3, "-1"));
    b.session->Dispatch(item(4, "x"));
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0], (std::pair<int, std::string>{1, "2 - Suco"}));
    EXPECT_EQ(b.form->Screen->Lines->ItemIndex, 1);

    // With the menu visible, id 2 is taken while 7 and an empty argument are refused.
    b.form->Menu->Visible = true;
    b.session->Dispatch(menu(5, "2"));
    b.session->Dispatch(menu(6, "7"));
    b.session->Dispatch(menu(7, ""));
    EXPECT_EQ(b.form->menuIds, std::vector<int>{2});

    // A tap that names its line as the list's value (made before an answer replaced the lines) runs only
    // while that line is at its index.
    auto named = [&](std::uint64_t seq, std::string arg, std::string line) {
        // The line text travels as the list control's own posted value, next to the index in
        // Argument.
        web::Event e = item(seq, std::move(arg));
        e.Values = {{e.Control, std::move(line)}};
        return e;
    };
    // Index 1 now holds "2 - Suco", not "1 - Água", so this tap is refused. The same text at index
    // 0 matches and runs.
    b.session->Dispatch(named(8, "1", "1 - Água"));
    ASSERT_EQ(taps.size(), 1u);
    b.session->Dispatch(named(9, "0", "1 - Água"));
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[1], (std::pair<int, std::string>{0, "1 - Água"}));
}

TEST(Events, ARepeatedSequenceNumberNeverRunsTheHandlerTwice) {
    for (bool sync : {false, true}) {
        std::atomic<int> clicks{0};
        auto b = Make(sync, [&](TestForm& f) {
            f.Screen->Go->OnClick = [&, &f = f] { f.Screen->Result->Caption = "run " + std::to_string(++clicks); };
        });
        // The same sequence number twice: the second gets the kept reply, byte for byte, and the
        // handler runs once.
        auto first = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
        auto again = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
        ASSERT_TRUE(first && again);
        EXPECT_EQ(*first, *again);
        EXPECT_EQ(clicks, 1);
        EXPECT_NE(first->find("run 1"), std::string::npos);

        b.session->Dispatch(Click(2, "pBody-FrameTest-UnimButtonGo"));
        EXPECT_EQ(clicks, 2);
        // an older number than the last one handled: the page as it is now, nothing run
        auto stale = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
        EXPECT_EQ(clicks, 2);
        ASSERT_TRUE(stale);
        EXPECT_NE(stale->find("run 2"), std::string::npos);
    }
}

// A reply too large to keep (a long report) is dropped once sent: a repeat of its event never runs the
// handler again and is answered with the screen as it is now, rendered afresh.
TEST(Events, ARepeatWhoseReplyWasTooLargeToKeepGetsTheScreenAsItIsAndRunsNothing) {
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "synchronous" : "asynchronous");
        std::atomic<int> clicks{0};
        // 3 MiB of text, large enough that its reply is not kept after sending.
        const std::string report(3 * 1024 * 1024, 'x');
        auto b = Make(sync, [&](TestForm& f) {
            f.Screen->Go->OnClick = [&, &f = f] { f.Screen->Result->Caption = report + std::to_string(++clicks); };
        });
        auto first = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
        ASSERT_TRUE(first);
        EXPECT_NE(first->find(report + "1"), std::string::npos);
        // Drops the test's copy of the reply. Whether the session kept its own copy shows only in
        // the repeat's contents.
        first.reset();
        // The screen changes meanwhile (here by the test's hand): the repeat shows it as it is now.
        b.form->Screen->Result->Caption = "agora";
        auto again = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
        ASSERT_TRUE(again);
        EXPECT_EQ(clicks, 1);
        EXPECT_NE(again->find(">agora<"), std::string::npos);
        EXPECT_EQ(again->find(report), std::string::npos);
    }
}

// Each session keeps only the reply to its last event, and only while the sessions' kept replies together
// stay within their bound; what is not kept is answered afresh on a repeat, never by running it again.
TEST(Events, KeptRepliesStayWithinTheirBoundPerSessionAndInAll) {
    // With 40 KiB screens the two bounds work out as follows: one reply fits under 64 KiB but two
    // do not, and two replies fit under 100 KiB but three do not.
    web::ReplyBudget budget(64 * 1024, 100 * 1024);
    const std::string screen(40 * 1024, 'y');
    std::atomic<int> clicks{0};
    std::vector<Built> sessions;
    for (int i = 0; i < 3; ++i) {
        // Session 1 is synchronous and the others asynchronous, so both kinds draw on the same
        // budget.
        sessions.push_back(Make(i == 1, [&](TestForm& f) {
            f.Screen->Go->OnClick = [&, &f = f] { f.Screen->Result->Caption = screen + std::to_string(++clicks); };
        }));
        sessions.back().session->SetReplyBudget(&budget);
    }
    const auto go = "pBody-FrameTest-UnimButtonGo";
    // Each of the ten replies replaces the session's last kept one, so Used stays between one and
    // two screens.
    for (std::uint64_t seq = 1; seq <= 10; ++seq) ASSERT_TRUE(sessions[0].session->Dispatch(Click(seq, go)));
    EXPECT_GT(budget.Used(), screen.size());
    EXPECT_LT(budget.Used(), 2 * screen.size()) << "ten taps, one reply kept";
    ASSERT_TRUE(sessions[1].session->Dispatch(Click(1, go)));
    const std::size_t two = budget.Used();
    ASSERT_TRUE(sessions[2].session->Dispatch(Click(1, go)));
    // Session 2's reply would take the total past the bound for all sessions, so it is sent but
    // not kept.
    EXPECT_EQ(budget.Used(), two) << "a third would pass the bound in all";
    EXPECT_EQ(clicks, 12);
    for (auto& b : sessions) b.form->Screen->Result->Caption = "agora";
    for (std::size_t i = 0; i < 3; ++i) {
        // Each session repeats its last number: 10 for session 0 and 1 for the others. Sessions 0
        // and 1 answer from kept replies with the old caption, while session 2 renders afresh with
        // "agora".
        auto again = sessions[i].session->Dispatch(Click(i == 0 ? 10 : 1, go));
        ASSERT_TRUE(again) << i;
        EXPECT_EQ(again->find(">agora<") != std::string::npos, i == 2) << i << ": kept, or the screen afresh";
    }
    // Still 12 (ten taps plus one each for sessions 1 and 2): no repeat ran a handler.
    EXPECT_EQ(clicks, 12);
    // Ending a session gives its kept reply back to the budget, so all three together bring Used
    // to zero.
    for (auto& b : sessions) b.session->End();
    EXPECT_EQ(budget.Used(), 0u);
}

TEST(Events, RepeatWhileTheFirstIsStillRunningWaitsForItsReply) {
    std::promise<void> entered, release;
    auto releaseFuture = release.get_future().share();
    std::atomic<int> clicks{0};
    auto b = Make(true, [&](TestForm& f) {
        f.Screen->Go->OnClick = [&] {
            ++clicks;
            entered.set_value();
            releaseFuture.wait();
        };
    });
    auto first = std::async(std::launch::async, [&] { return b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo")); });
    // Waiting for entered makes sure the first handler is running before any repeat is posted.
    entered.get_future().wait();
    // a phone that gave up waiting posts the same number again
    EXPECT_FALSE(b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"), std::chrono::milliseconds(50)));
    // Without a limit, this repeat waits for the first one's reply instead of running the handler
    // again.
    auto second = std::async(std::launch::async, [&] { return b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo")); });
    release.set_value();
    auto r1 = first.get(), r2 = second.get();
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(*r1, *r2);
    EXPECT_EQ(clicks, 1);
}

TEST(Events, NewNumbersPostedWhileAHandlerWaitsQueueOnlyUpToACap) {
    std::promise<void> entered, release;
    auto releaseFuture = release.get_future().share();
    std::atomic<int> clicks{0};
    auto b = Make(true, [&](TestForm& f) {
        f.Screen->Go->OnClick = [&] {
            if (++clicks == 1) entered.set_value();
            releaseFuture.wait();
        };
    });
    std::atomic<int> refused{0}, answered{0};
    // Every post reports once through done: an empty optional counts as refused, a page as
    // answered.
    auto done = [&](std::optional<std::string> html) { ++(html ? answered : refused); };
    b.session->DispatchAsync(Click(1, "pBody-FrameTest-UnimButtonGo"), done);
    entered.get_future().wait();
    // A client posting ever-new numbers while the first handler waits: a few queue, the rest are refused
    // at once and leave no trace, so the same number can be posted again later.
    for (std::uint64_t seq = 2; seq <= 100; ++seq) b.session->DispatchAsync(Click(seq, "pBody-FrameTest-UnimButtonGo"), done);
    EXPECT_GE(refused, 80);
    EXPECT_EQ(answered, 0);
    release.set_value();
    // Polls for up to 500 × 10 ms = 5 s until all 100 posts have reported.
    for (int i = 0; i < 500 && answered + refused < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(answered + refused, 100);   // every post answered: the queued ones once their handler ran
    const int ran = clicks;
    // Each answered post ran the handler exactly once, the first included, so clicks equals
    // answered.
    EXPECT_EQ(ran, answered);
    // A refused number posted again once the queue has drained runs as usual.
    EXPECT_TRUE(b.session->Dispatch(Click(100, "pBody-FrameTest-UnimButtonGo")).has_value());
    EXPECT_EQ(clicks, ran + 1);
}

TEST(MessageBoxes, SynchronousBoxHoldsTheHandlerUntilOk) {
    std::thread::id handlerThread, afterThread;
    int otherClicks = 0;
    auto b = Make(true, [&](TestForm& f) {
        f.Screen->Go->OnClick = [&, &f = f] {
            handlerThread = std::this_thread::get_id();
            f.Screen->Nome->Text = "";
            web::ShowMessage("Senha do Usuario não Confere!");
            afterThread = std::this_thread::get_id();
            f.Screen->Result->Caption = "depois";
        };
        f.Screen->Result->OnClick = [&] { ++otherClicks; };
    });
    // The reply comes when the handler stops at the box.
    auto atBox = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
    ASSERT_TRUE(atBox);
    EXPECT_NE(atBox->find("Senha do Usuario não Confere!"), std::string::npos);
    EXPECT_EQ(atBox->find("depois"), std::string::npos);
    EXPECT_EQ(b.session->OpenMessages(), std::vector<std::string>{"Senha do Usuario não Confere!"});

    // Another tap meanwhile runs inside the wait: it is answered, and refused by the open box.
    auto during = b.session->Dispatch(Click(2, "pBody-FrameTest-UnimLabelResult", {{"pBody-FrameTest-EditNome", "zz"}}));
    ASSERT_TRUE(during);
    EXPECT_EQ(otherClicks, 0);
    EXPECT_EQ(b.form->Screen->Nome->Text, "");
    EXPECT_NE(during->find("Senha do Usuario não Confere!"), std::string::npos);

    // An OK for a box that is not open changes nothing.
    b.session->Dispatch(Ok(3, 99));
    EXPECT_EQ(b.session->OpenMessages().size(), 1u);

    // OK: the handler goes on, on the same thread, and its end is the OK's reply.
    auto afterOk = b.session->Dispatch(Ok(4, 1));
    ASSERT_TRUE(afterOk);
    EXPECT_NE(afterOk->find("depois"), std::string::npos);
    EXPECT_EQ(afterOk->find("Senha do Usuario"), std::string::npos);
    EXPECT_EQ(handlerThread, afterThread);
    EXPECT_NE(handlerThread, std::this_thread::get_id());
    EXPECT_TRUE(b.session->OpenMessages().empty());

    // and the session goes on
    b.session->Dispatch(Click(5, "pBody-FrameTest-UnimLabelResult"));
    EXPECT_EQ(otherClicks, 1);
}

TEST(MessageBoxes, AsynchronousBoxesRideWithTheReply) {
    std::vector<std::string> steps;
    auto b = Make(false);
    // In asynchronous mode ShowMessage does not block. Both boxes queue and the handler runs to
    // its end within the one dispatch.
    b.form->Screen->Go->OnClick = [&] {
        web::ShowMessage("primeira");
        steps.push_back("after first");
        web::ShowMessage("segunda");
        steps.push_back("after second");
    };
    auto html = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
    EXPECT_EQ(steps.size(), 2u);
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("primeira"), std::string::npos);
    EXPECT_EQ(b.session->OpenMessages(), (std::vector<std::string>{"primeira", "segunda"}));
    // The boxes are closed one by one, oldest first; taps meanwhile are refused.
    int clicks = 0;
    b.form->Screen->Result->OnClick = [&] { ++clicks; };
    // Refused while boxes are open. The click later counts only once, after all boxes are closed.
    b.session->Dispatch(Click(2, "pBody-FrameTest-UnimLabelResult"));
    // Box 2 cannot be closed before box 1, so both stay open.
    b.session->Dispatch(Ok(3, 2));
    EXPECT_EQ(b.session->OpenMessages().size(), 2u);
    // Closing box 1 leaves box 2 open, so the reply now shows "segunda".
    auto next = b.session->Dispatch(Ok(4, 1));
    ASSERT_TRUE(next);
    EXPECT_NE(next->find("segunda"), std::string::npos);
    b.session->Dispatch(Ok(5, 2));
    EXPECT_TRUE(b.session->OpenMessages().empty());
    b.session->Dispatch(Click(6, "pBody-FrameTest-UnimLabelResult"));
    EXPECT_EQ(clicks, 1);
}

TEST(Errors, AbortIsSilentAndOtherErrorsBecomeAnAlert) {
    for (bool sync : {false, true}) {
        auto b = Make(sync, [](TestForm& f) {
            f.Screen->Go->OnClick = [&f] {
                f.Screen->Result->Caption = "antes";
                // Abort ends the handler with no message, but the caption set before it stays.
                web::Abort();
            };
            // Any other exception becomes an alert box carrying its message.
            f.Screen->Result->OnClick = [] { throw std::runtime_error("Table unknown <MESA>"); };
        });
        auto aborted = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
        ASSERT_TRUE(aborted);
        EXPECT_TRUE(b.session->OpenMessages().empty());
        EXPECT_NE(aborted->find("antes"), std::string::npos) << "what the handler did before stays";

        auto failed = b.session->Dispatch(Click(2, "pBody-FrameTest-UnimLabelResult"));
        ASSERT_TRUE(failed);
        EXPECT_EQ(b.session->OpenMessages(), std::vector<std::string>{"Table unknown <MESA>"});
        EXPECT_NE(failed->find("w-alert"), std::string::npos);
        // The message is HTML-escaped in the page, so "<MESA>" appears as "&lt;MESA&gt;".
        EXPECT_NE(failed->find("Table unknown &lt;MESA&gt;"), std::string::npos);
        // Closing the alert leaves the session running.
        b.session->Dispatch(Ok(3, 1));
        EXPECT_TRUE(b.session->OpenMessages().empty());
        EXPECT_FALSE(b.session->Ended());
    }
}

TEST(Errors, AFailingStartShowsItsErrorAndKeepsWhatWasBuilt) {
    auto b = Make(true, [](TestForm& f) {
        f.Screen->Result->Caption = "Login - Mesquor";
        // The throw happens inside Start, through OnShow, so Make still returns. The error becomes
        // an open box and the form built so far is kept.
        throw web::Error("Cannot open file \"fundo.jpg\". No such file or directory");
    });
    EXPECT_EQ(b.session->OpenMessages(), std::vector<std::string>{"Cannot open file \"fundo.jpg\". No such file or directory"});
    ASSERT_NE(b.form, nullptr);
    EXPECT_EQ(b.form->Screen->Result->Caption, "Login - Mesquor");
}

TEST(Ending, ASessionEndedWhileWaitingAtABoxUnwindsTheHandlerAndFreesItsObjects) {
    const int before = modulesAlive;
    bool unwound = false;
    // The destructor marks whether the handler's stack was unwound.
    struct Guard {
        bool& flag;
        ~Guard() { flag = true; }
    };
    auto b = Make(true, [&](TestForm& f) {
        f.Screen->Go->OnClick = [&] {
            Guard g{unwound};
            web::ShowMessage("espera");
            ADD_FAILURE() << "the handler must not go on after the session ended";
        };
    });
    // The session owns one module; ending it must bring the count back to before.
    EXPECT_EQ(modulesAlive, before + 1);
    b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
    // End while the handler is blocked in ShowMessage: the handler must unwind without reaching
    // ADD_FAILURE, and the module and form must be freed.
    b.session->End();
    EXPECT_TRUE(unwound);
    EXPECT_EQ(modulesAlive, before);
    EXPECT_EQ(b.session->MainForm(), nullptr);
    // An ended session answers nothing.
    EXPECT_FALSE(b.session->Dispatch(Click(2, "pBody-FrameTest-UnimButtonGo")));
}

TEST(Ending, AHandlerCatchingStdExceptionCannotHoldAnEndedSession) {
    // Screens catch std::exception around database work that may show a message; the end of the
    // session must pass through such a catch and unwind the handler all the same.
    const int before = modulesAlive;
    bool unwound = false, caught = false, wentOn = false;
    struct Guard {
        bool& flag;
        ~Guard() { flag = true; }
    };
    auto b = Make(true, [&](TestForm& f) {
        f.Screen->Go->OnClick = [&] {
            Guard g{unwound};
            try {
                web::ShowMessage("espera");
            } catch (const std::exception&) {
                caught = true;
            }
            wentOn = true;
        };
    });
    b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
    b.session->End();
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(caught);
    EXPECT_FALSE(wentOn);
    EXPECT_EQ(modulesAlive, before);
    EXPECT_EQ(b.session->MainForm(), nullptr);
}

TEST(Rendering, FocusGoesToOneControlAndTheOpenBoxWins) {
    auto b = Make(false);
    b.form->Screen->Go->OnClick = [&] { b.form->Screen->Nome->SetFocus(); };
    b.form->Screen->Result->OnClick = [&] {
        b.form->Screen->Nome->SetFocus();
        web::ShowMessage("x");
    };
    auto count = [](const std::string& s) {
        std::size_t n = 0;
        // Counts every occurrence of "autofocus". Searching again from p + 1 finds overlapping and
        // adjacent matches too.
        for (auto p = s.find("autofocus"); p != std::string::npos; p = s.find("autofocus", p + 1)) ++n;
        return n;
    };
    auto focused = b.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
    ASSERT_TRUE(focused);
    EXPECT_EQ(count(*focused), 1u);
    // With no box open, the focus asked for by SetFocus lands on the name edit.
    EXPECT_NE(focused->find("id=\"pBody-FrameTest-EditNome\" name=\"pBody-FrameTest-EditNome\" class=\"w-edit\""), std::string::npos);
    auto withBox = b.session->Dispatch(Click(2, "pBody-FrameTest-UnimLabelResult"));
    ASSERT_TRUE(withBox);
    EXPECT_EQ(count(*withBox), 1u);
    // An open box takes the single autofocus on its OK button, over the edit's SetFocus.
    EXPECT_NE(withBox->find("class=\"w-box-ok\" autofocus"), std::string::npos);
    auto afterOk = b.session->Dispatch(Ok(3, 1));
    ASSERT_TRUE(afterOk);
    EXPECT_EQ(count(*afterOk), 1u) << "the focus asked for before the box is given after it";
}

TEST(Sessions, CurrentSessionGivesEachSessionItsOwnObjects) {
    auto a = Make(true);
    auto c = Make(false);
    TestModule* seenA = nullptr;
    TestModule* seenC = nullptr;
    // CurrentModule called inside a handler yields the module of the session that is dispatching,
    // for a synchronous and an asynchronous session alike.
    a.form->Screen->Go->OnClick = [&] { seenA = web::CurrentModule<TestModule>(); };
    c.form->Screen->Go->OnClick = [&] { seenC = web::CurrentModule<TestModule>(); };
    a.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
    c.session->Dispatch(Click(1, "pBody-FrameTest-UnimButtonGo"));
    EXPECT_EQ(seenA, a.session->MainModule());
    EXPECT_EQ(seenC, c.session->MainModule());
    EXPECT_NE(seenA, seenC);
    // Outside any handler there is no current session, and asking for the current module throws
    // web::Error.
    EXPECT_EQ(web::CurrentSession(), nullptr);
    EXPECT_THROW(web::CurrentModule<TestModule>(), web::Error);
}
