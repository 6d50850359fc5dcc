/*
 * Gives the window tests their certificate tables and a Window that drives the transition
 * function. Feed is the path of each event: it stamps the time, calls window::Next, checks the
 * commands against the rules for a batch and then takes over the new state. Open and AnswerPinPad
 * build on it to play the search and the reader, so a test gets past the search in one call. A
 * test that depends on dates has to set now before it feeds the events that should carry it.
 */
#include "tests/window/Tables.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "testing/fixtures/Certificates.h"

namespace window_testing {

namespace {

X509* Certificate(int which) {
    // Made on the first call, which can come before main, as kCases in FactsWindowTest.cpp holds
    // tables. The vector keeps the certificates for the whole run, so the returned pointer is only
    // borrowed.
    static const std::vector<fixtures::Certificate> made = [] {
        std::vector<fixtures::Certificate> certificates;
        for (const char* name : {"Ann", "Bob", "Cid", "Dee"}) {
            fixtures::Key key = fixtures::GenerateEcKey(NID_X9_62_prime256v1);
            fixtures::CertificateOptions options;
            options.Subject("CN", name);
            // size() is the index of the certificate being made. Noon UTC on 1 January keeps the
            // year the same in local time as well: at UTC-12 it is 00:00 that day.
            if (certificates.size() == kDated)
                options.NotBefore("20200101120000Z").NotAfter("20300101120000Z");
            certificates.push_back(fixtures::IssueCertificate(key.get(), options, nullptr, false));
        }
        return certificates;
    }();
    return made.at(static_cast<size_t>(which)).get();
}

}  // namespace

SharedTable TableOf(std::initializer_list<EntrySpec> entries) {
    auto table = std::make_shared<CertificateTable>();
    for (const EntrySpec& spec : entries) {
        CertificateEntry entry;
        entry.slot = spec.slot;
        entry.markedKey = spec.markedKey;
        if (spec.readable) {
            X509* certificate = Certificate(spec.certificate);
            // The vector keeps its own reference and the entry takes this one. Without it, the
            // first table to go could free a certificate that later tables still use.
            X509_up_ref(certificate);
            entry.certificate.reset(certificate);
            // Certificate 0 gives 100 and certificate 3 gives 103, so a certificate has the same
            // handle in each table.
            entry.object = 100 + static_cast<CK_OBJECT_HANDLE>(spec.certificate);
        }
        table->push_back(std::move(entry));
    }
    return table;
}

std::vector<CommandKind> KindsOf(const std::vector<Command>& commands) {
    std::vector<CommandKind> kinds;
    for (const Command& command : commands) kinds.push_back(command.kind);
    return kinds;
}

void CheckBatch(const std::vector<Command>& commands) {
    const std::vector<CommandKind> kinds = KindsOf(commands);
    auto end = std::find(kinds.begin(), kinds.end(), CommandKind::kEnd);
    if (end != kinds.end()) {
        // Guards the reads of kinds[0] and kinds[1]. A failed ASSERT leaves only this function,
        // and Feed goes on.
        ASSERT_GE(kinds.size(), 3u);
        EXPECT_EQ(kinds[0], CommandKind::kStop);
        EXPECT_EQ(kinds[1], CommandKind::kClearPin);
        EXPECT_EQ(end, kinds.end() - 1) << "the ending is the last command";
        EXPECT_LE(kinds.size(), 4u) << "an ending does its own and nothing else";
        return;
    }
    bool blocking = false, asks = false;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].Blocks()) {
            blocking = true;
            EXPECT_EQ(i + 1, commands.size()) << "a box is the last of its batch";
        }
        asks =
            asks || kinds[i] == CommandKind::kLookUpPinPad || kinds[i] == CommandKind::kReadLastTry;
    }
    EXPECT_FALSE(blocking && asks) << "no question to the token beside a box";
}

// A command about an entry names one of the table the window shows.
void CheckEntries(const std::vector<Command>& commands, const window::WindowState& state) {
    for (const Command& command : commands) {
        if (command.kind != CommandKind::kLookUpPinPad &&
            command.kind != CommandKind::kReadLastTry &&
            command.kind != CommandKind::kStartSigning && command.kind != CommandKind::kShowDetails)
            continue;
        ASSERT_TRUE(command.table) << window::Describe(command);
        // Compares the pointers, so a table with equal entries built anew does not pass.
        EXPECT_EQ(command.table, state.table) << window::Describe(command);
        // The cast turns a negative entry such as -1 into a huge number, which fails here too.
        EXPECT_LT(static_cast<size_t>(command.entry), command.table->size());
    }
}

Window::Window(CertificateKind kind) : state(window::Initial(kind)), now(std::time(nullptr)) {}

Window::Window(const window::WindowSetup& setup)
    : state(window::Initial(setup)), now(std::time(nullptr)) {}

Window FactsWindow(bool allowExpired) {
    window::WindowSetup setup;
    setup.facts = true;
    setup.allowExpired = allowExpired;
    Window w(setup);
    w.Feed(Event::Answer(EventKind::kViewerKnown, 0, true));
    return w;
}

std::vector<Command> Window::Feed(const Event& event) {
    Event stamped = event;
    // 0 stands for no time set; an event with its own time keeps it.
    if (stamped.now == 0) stamped.now = now;
    window::Step step = window::Next(state, stamped);
    CheckBatch(step.commands);
    // Checked against the new state, because the commands must name the table shown after the
    // event.
    CheckEntries(step.commands, step.state);
    state = step.state;
    return step.commands;
}

std::vector<CommandKind> Window::Kinds(const Event& event) {
    return KindsOf(Feed(event));
}

void Window::AnswerPinPad(const std::vector<Command>& commands, bool pinPad) {
    for (const Command& command : commands)
        if (command.kind == CommandKind::kLookUpPinPad) {
            Event answer = Event::Answer(EventKind::kPinPadKnown, command.entry, pinPad);
            answer.table = command.table;
            // The commands that this answer yields are dropped; a test that needs them feeds the
            // answer itself.
            Feed(answer);
        }
}

void Window::Open(SharedTable first, bool pinPad) {
    Feed(Event::Opened(true));
    AnswerPinPad(Feed(Event::Table(EventKind::kTableArrived, std::move(first))), pinPad);
}

}  // namespace window_testing
