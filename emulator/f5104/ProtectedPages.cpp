/*
 * Answers the vendor commands on password-protected 512-byte pages, and reports and dumps the
 * pages in use. One Pages object, shared by the handlers, looks a page up in the store, then
 * either checks the CDB's password through Checked or sets, queries or clears directly. A change
 * to a page is written to the state file before the command is answered as done. The state hook
 * reads the same store, so a report shows changes at once.
 */
#include "emulator/f5104/ProtectedPages.h"

#include <nlohmann/json.hpp>

#include "emulator/ByteOrder.h"
#include "emulator/DriveState.h"
#include "emulator/flash/services/ServiceOutcomes.h"

namespace emulator::f5104 {
namespace {

using flash::Command;
using flash::FlashFirmware;
using flash::Outcome;

constexpr std::size_t kPageBytes = 512;
constexpr std::size_t kPasswordAt = 5, kPasswordBytes = 7;
constexpr std::uint16_t kOutOfRange = 1;

// The statuses one command answers with.
struct Statuses {
    std::uint16_t wrong, missing, unauthenticated, usedUp;
};
constexpr Statuses kWriteStatuses{2, 4, 8, 10};
// Two statuses trade places with the writes' row: 4 is unauthenticated here but a missing password
// for a write, and 8 the reverse. Remove uses this row for both passwords.
constexpr Statuses kReadStatuses{2, 8, 4, 10};

Outcome Refused(std::uint16_t status)
{
    return flash::RefusedWith(flash::InvalidField(), status);
}

// Reads N afresh for each command, so a change of memory block 8 counts at once. A missing or
// short block gives 0, which puts every page out of range.
std::uint16_t PageCount(FlashFirmware& f)
{
    const auto it = f.State().memory.find(8);
    if (it == f.State().memory.end() || it->second.size() < 8) return 0;
    return static_cast<std::uint16_t>(LittleEndian(std::span(it->second).subspan(6, 2)));
}

Digest PasswordOf(const Command& c)
{
    return flash::Sha256(std::span(c.cdb).subspan(kPasswordAt, kPasswordBytes));
}

class Pages {
public:
    Pages(std::shared_ptr<F5104Store> store, std::shared_ptr<const flash::Ff03Locks> locks, unsigned maxAttempts)
        : store_(std::move(store)), locks_(std::move(locks)), maxAttempts_(maxAttempts)
    {
    }

    Outcome Write(FlashFirmware& f, Drive&, const Command& c)
    {
        // Refused before the password is looked at, so a wrong length costs no attempt.
        if (c.length != kPageBytes) return flash::InvalidField();
        return Checked(f, c, kWriteStatuses, &ProtectedPage::write, [&](ProtectedPage& p) {
            p.data.assign(c.dataOut.begin(), c.dataOut.end());
            return Bytes{};
        });
    }

    Outcome Read(FlashFirmware& f, Drive&, const Command& c)
    {
        return Checked(f, c, kReadStatuses, &ProtectedPage::read, [](ProtectedPage& p) {
            // A page that holds no data reads as 512 zero bytes.
            return p.data.empty() ? Bytes(kPageBytes, 0) : p.data;
        });
    }

    Outcome RemoveWrite(FlashFirmware& f, Drive&, const Command& c) { return Remove(f, c, &ProtectedPage::write); }
    Outcome RemoveRead(FlashFirmware& f, Drive&, const Command& c) { return Remove(f, c, &ProtectedPage::read); }
    Outcome SetWrite(FlashFirmware& f, Drive&, const Command& c) { return Set(f, c, &ProtectedPage::write); }
    Outcome SetRead(FlashFirmware& f, Drive&, const Command& c) { return Set(f, c, &ProtectedPage::read); }

    Outcome Attempts(FlashFirmware& f, Drive&, const Command& c)
    {
        ProtectedPage* p = Page(f, c);
        if (!p) return Refused(kOutOfRange);
        if (!locks_->Authenticated()) return Refused(4);
        Bytes answer = {static_cast<std::uint8_t>(std::min(p->failed, 255u)),
                        static_cast<std::uint8_t>(std::min(maxAttempts_, 255u))};
        // The answer takes the host's length: beyond 2 bytes it is padded with zeros, and a length
        // of 1 keeps only the failure count.
        answer.resize(c.length, 0);
        return Outcome::Done(std::move(answer));
    }

    Outcome Clear(FlashFirmware& f, Drive&, const Command& c)
    {
        ProtectedPage* p = Page(f, c);
        if (!p) return Refused(kOutOfRange);
        if (!locks_->Authenticated()) return Refused(8);
        if (!p->write && !p->read) return Refused(2);
        // The data go with the passwords: a clear needs none.
        *p = ProtectedPage{};
        return Saved();
    }

private:
    using Password = std::optional<Digest> ProtectedPage::*;

    // Finds the CDB's page or gives null; with N = 32, pages 1 to 31 pass. The map's [] adds an
    // empty entry on first use, even for a command that is then refused; the report and the dump
    // leave out unused entries.
    ProtectedPage* Page(FlashFirmware& f, const Command& c)
    {
        const auto page = static_cast<std::uint16_t>(LittleEndian(std::span(c.cdb).subspan(3, 2)));
        if (page == 0 || page >= PageCount(f)) return nullptr;
        return &store_->state.pages[page];
    }

    // The page's password `which` against the CDB's, counting a wrong one; `then` runs
    // when it holds and gives the data in.
    template <typename Then>
    Outcome Checked(FlashFirmware& f, const Command& c, const Statuses& s, Password which, Then then)
    {
        ProtectedPage* p = Page(f, c);
        if (!p) return Refused(kOutOfRange);
        if (!locks_->Authenticated()) return Refused(s.unauthenticated);
        if (!(p->*which)) return Refused(s.missing);
        // One count serves both passwords of a page. The test comes before the comparison: with a
        // limit of 3, the third wrong password still answers "wrong" and any later one "used up".
        if (p->failed >= maxAttempts_) return Refused(s.usedUp);
        if (PasswordOf(c) != *(p->*which)) {
            ++p->failed;
            // The count is saved before the refusal goes out; if that fails, the host gets the
            // medium error instead.
            const Outcome saved = Saved();
            return saved.Ok() ? Refused(s.wrong) : saved;
        }
        // The copy is taken before the count is reset: a read after a wrong password then differs
        // from it and is saved, while a read with the count at 0 is not.
        const ProtectedPage before = *p;
        p->failed = 0;
        Bytes data = then(*p);
        // A read that changed nothing leaves the state file as it is.
        Outcome o = *p == before ? Outcome::Done() : Saved();
        if (o.Ok()) o.data = std::move(data);
        return o;
    }

    Outcome Remove(FlashFirmware& f, const Command& c, Password which)
    {
        return Checked(f, c, kReadStatuses, which, [which](ProtectedPage& p) {
            (p.*which).reset();
            return Bytes{};
        });
    }

    // Sets a password only where none is held, so a change needs a removal or a clear first. The
    // failure count stays as it is: at the limit, a newly set second password is refused too.
    Outcome Set(FlashFirmware& f, const Command& c, Password which)
    {
        ProtectedPage* p = Page(f, c);
        if (!p) return Refused(kOutOfRange);
        if (!locks_->Authenticated()) return Refused(4);
        if (p->*which) return Refused(2);
        p->*which = PasswordOf(c);
        return Saved();
    }

    Outcome Saved() { return store_->Save() ? Outcome::Done() : flash::MediumError(); }

    std::shared_ptr<F5104Store> store_;
    std::shared_ptr<const flash::Ff03Locks> locks_;
    unsigned maxAttempts_;
};

}  // namespace

void RegisterProtectedPages(FlashFirmware& f, const std::shared_ptr<F5104Store>& store,
                            const std::shared_ptr<const flash::Ff03Locks>& locks, unsigned maxAttempts)
{
    const auto pages = std::make_shared<Pages>(store, locks, maxAttempts);
    using Member = Outcome (Pages::*)(FlashFirmware&, Drive&, const Command&);
    // The set pair has the read command first (64 read, 65 write), the other pairs the write
    // command.
    const std::pair<const char*, Member> rows[] = {
        {"ff6200", &Pages::Write},       {"ff6300", &Pages::Read},     {"ff6400", &Pages::SetRead},
        {"ff6500", &Pages::SetWrite},    {"ff6600", &Pages::RemoveWrite}, {"ff6700", &Pages::RemoveRead},
        {"ff6800", &Pages::Attempts},    {"ff6900", &Pages::Clear},
    };
    for (const auto& [row, member] : rows) {
        f.SetHandler(row, [pages, m = member](FlashFirmware& f, Drive& d, const Command& c) {
            return ((*pages).*m)(f, d, c);
        });
    }
    f.AddStateHook([store](FlashFirmware&, Drive&, nlohmann::json& state) { ReportProtectedPages(store->state, state); });
}

void ReportProtectedPages(const F5104State& kept, nlohmann::json& state)
{
    // A password that is not set is reported as null, so both keys exist for each page in use.
    const auto fingerprint = [](const std::optional<Digest>& d) { return d ? nlohmann::json(Fingerprint(*d)) : nlohmann::json(); };
    nlohmann::json data = nlohmann::json::object();
    for (const auto& [number, page] : kept.pages) {
        if (page.Unused()) continue;
        const std::string name = "page " + std::to_string(number);
        state["passwords"][name + " write"] = fingerprint(page.write);
        state["passwords"][name + " read"] = fingerprint(page.read);
        state["attempts"][name] = page.failed;
        data[std::to_string(number)] = HexDigest(page.data);
    }
    state["hidden"]["pages"] = std::move(data);
}

Bytes DumpProtectedPages(FlashFirmware& f, const F5104State& state)
{
    nlohmann::json j = {{"count", PageCount(f)}, {"pages", nlohmann::json::object()}};
    for (const auto& [number, p] : state.pages) {
        if (p.Unused()) continue;
        j["pages"][std::to_string(number)] = PageJson(p);
    }
    const std::string text = j.dump(1) + "\n";
    return {text.begin(), text.end()};
}

}  // namespace emulator::f5104
