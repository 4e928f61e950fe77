// The real validator-tap between the test, playing an engineer's own software on the tap's
// pseudo-terminal, and the real validator-sim; and the tap refusing what it cannot work with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "command_line/version.h"
#include "tests/support/line_end.h"
#include "tests/support/named_rows.h"
#include "tests/tap/tap_support.h"

namespace vc::tap::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using vc::harness::Finished;
using vc::harness::RunToEnd;
using vc::testing::LineEnd;
using vc::testing::PrintTo;

std::size_t Count(const std::vector<std::string>& texts, const std::string& part) {
  return std::size_t(std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
    return text.find(part) != std::string::npos;
  }));
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class TapLine : public ::testing::Test {
 protected:
  // The simulator on `simLine`, the tap between it and `com1`, and the test's port on com1.
  void Start(std::vector<std::string> simArgs = {}, std::vector<std::string> tapArgs = {}) {
    sim_.emplace(simLine_, dir_ / "sim.out", std::move(simArgs));
    ASSERT_TRUE(sim_->WaitReady()) << sim_->Output();
    std::vector<std::string> args{"--device", simLine_, "--link", com1_, "--log", log_};
    args.insert(args.end(), tapArgs.begin(), tapArgs.end());
    tap_.emplace(args);
    ASSERT_TRUE(tap_->WaitOut("# validator-tap ")) << tap_->Shown();
    ASSERT_TRUE(tap_->WaitErr("validator-tap: ready: your software's line /dev/pts/"))
        << tap_->Shown();
    port_.emplace(com1_);
    ASSERT_TRUE(port_->isOpen());
    ASSERT_TRUE(tap_->WaitOut("# your software opened its line")) << tap_->Shown();
  }

  std::string Shown() const {
    return (tap_ ? tap_->Shown() : std::string()) + "--- validator:\n" + sim_->Output();
  }

  ScratchDir dir_{"vc-tap"};
  // Paths are used byte for byte: blanks, and a name that is no ASCII.
  std::string simLine_ = dir_ / " sim line \xC3\xA9";
  std::string com1_ = dir_ / "com1";
  std::string log_ = dir_ / "tap.log";
  std::optional<Sim> sim_;
  std::optional<Tap> tap_;
  std::optional<LineEnd> port_;
};

TEST_F(TapLine, EveryByteReachesTheOtherSideUnchangedAndIsWrittenInWords) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The validator to their software: every byte value, in order.
  std::string all = "bytes";
  for (int code = 0; code < 256; ++code) all += " " + std::to_string(code);
  ASSERT_TRUE(sim_->Type(all));
  Bytes every(256);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(port_->Read(256), every);

  // Their software to the validator: every byte value, in order, each answered.
  port_->Write(every);
  EXPECT_TRUE(WaitFor([&] { return sim_->Received().size() >= 256; })) << Shown();
  const std::vector<int> received = sim_->Received();
  EXPECT_EQ(received, std::vector<int>(every.begin(), every.end()));
  // 255 codes answered with one byte each, 182 with four.
  EXPECT_EQ(port_->Read(259).size(), 259u);

  ASSERT_TRUE(tap_->WaitOut("Send 255\n")) << Shown();
  EXPECT_EQ(tap_->End(SIGTERM), 0) << Shown();
  bool wellFormed = false;
  const std::vector<std::string> texts = tap_->Texts(&wellFormed);
  EXPECT_TRUE(wellFormed) << tap_->out();
  for (const char* line :
       {"Receive 0  - unknown", "Receive 5  - Vend Channel 5", "Receive 120  - Validator Busy ",
        "Receive 182  - unknown", "Send 0", "Send 133  - Inhibit Channel 3",
        "Send 182  - Get Status", "Receive Get Status 182", "High Inhibit 00000000",
        "Receive 255  - Command Error ", "Send 191  - Enable Escrow timeout"})
    EXPECT_TRUE(Has(texts, line)) << line << tap_->Shown();
  EXPECT_EQ(Count(texts, "Send "), 256u);
  // 256 from the simulator's bytes command, 259 answers, the status reply's three lines of its
  // own besides its first.
  EXPECT_EQ(Count(texts, "Receive "), 256u + 259u - 3u);
  EXPECT_EQ(Count(texts, "flag: wrong"), 0u) << tap_->out();
  EXPECT_TRUE(Has(texts,
                  "# summary: bytes from your software 256 (not passed on, the device "
                  "away: 0), from the validator 515"))
      << tap_->out();
  EXPECT_TRUE(Has(texts, "# end: SIGTERM")) << tap_->out();
  // The log holds what standard output shows.
  EXPECT_EQ(ReadFile(log_), tap_->out());
  EXPECT_FALSE(fs::exists(fs::symlink_status(com1_))) << "the link outlived the tap";
}

TEST_F(TapLine, FaultsOfTheValidatorAreFlagged) {
  ASSERT_NO_FATAL_FAILURE(Start({"--seed", "5"}));
  ASSERT_TRUE(sim_->Type("drop-echo 100"));
  ASSERT_TRUE(sim_->WaitOutput("drop-echo: 100%"));
  port_->Write({133});
  ASSERT_TRUE(tap_->WaitOut("# flag: no echo of 133 (Inhibit Channel 3) within 1000 ms\n"))
      << Shown();
  ASSERT_TRUE(sim_->Type("drop-echo 0"));
  ASSERT_TRUE(sim_->Type("garble-echo 100"));
  ASSERT_TRUE(sim_->WaitOutput("garble-echo: 100%"));
  EXPECT_EQ(port_->Exchange({170}, 1).size(), 1u);
  ASSERT_TRUE(tap_->WaitOut("# flag: wrong echo: 170 (Enable Escrow) was sent, ")) << Shown();
  ASSERT_TRUE(sim_->Type("garble-echo 0"));
  ASSERT_TRUE(sim_->Type("short-status 2"));
  ASSERT_TRUE(sim_->WaitOutput("short-status:"));
  EXPECT_EQ(port_->Exchange({182}, 2), (Bytes{182, 0}));
  ASSERT_TRUE(tap_->WaitOut("# flag: short status reply: 2 of 4 bytes, then the line fell quiet\n"))
      << Shown();
  ASSERT_TRUE(sim_->Type("late-status 1300ms"));
  ASSERT_TRUE(sim_->WaitOutput("late-status:"));
  EXPECT_EQ(port_->Exchange({182}, 4), (Bytes{182, 0, 4, 1}));
  ASSERT_TRUE(tap_->WaitOut("# flag: late status reply: its 4 bytes complete ")) << Shown();
  EXPECT_EQ(tap_->End(SIGINT), 0) << Shown();
  const std::vector<std::string> texts = tap_->Texts();
  // The late reply is flagged once, when it comes.
  EXPECT_EQ(Count(texts, "# flag: "), 4u) << tap_->out();
  // The one whole reply's time, held back 1300 ms by the validator.
  std::smatch time;
  const std::string out = tap_->out();
  ASSERT_TRUE(std::regex_search(
      out, time,
      std::regex("# summary: status replies owed 2: on time 0, late 1, short 1, wrong 0, missing "
                 "0, still owed 0; answer times min ([0-9]+), median \\1, p99 \\1, max \\1 ms\n")))
      << out;
  EXPECT_GE(std::stoi(time[1]), 1300) << out;
  EXPECT_TRUE(Has(texts, "# end: SIGINT")) << tap_->out();
}

TEST_F(TapLine, DeviceLostAndBackAndTheirSoftwareClosingAndReopening) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(port_->Exchange({133}, 1), Bytes{133});
  sim_->process().Signal(SIGTERM);
  ASSERT_TRUE(
      tap_->WaitErr("validator-tap: device " + simLine_ + " lost: the device disappeared\n"))
      << Shown();
  // While the device is away their bytes are written but go nowhere.
  port_->Write({134});
  ASSERT_TRUE(tap_->WaitOut("Send 134  - Inhibit Channel 4\n")) << Shown();
  ASSERT_TRUE(tap_->WaitOut("# the device is away: what your software sends goes nowhere"))
      << Shown();

  sim_.emplace(simLine_, dir_ / "sim2.out");
  ASSERT_TRUE(sim_->WaitReady());
  ASSERT_TRUE(
      tap_->WaitErr("validator-tap: device " + simLine_ + " back: reopened at 9600,n,8,1\n"))
      << Shown();
  EXPECT_EQ(port_->Exchange({135}, 1), Bytes{135});
  // The simulator echoes a byte before it writes its line about it.
  EXPECT_TRUE(WaitFor([&] { return !sim_->Received().empty(); })) << Shown();
  EXPECT_EQ(sim_->Received(), std::vector<int>{135}) << "a byte sent while away arrived later";

  port_->Close();
  ASSERT_TRUE(tap_->WaitOut("# your software closed its line\n")) << Shown();
  ASSERT_TRUE(sim_->Type("vend 2"));
  ASSERT_TRUE(tap_->WaitOut("Receive 2  - Vend Channel 2\n")) << Shown();
  port_.emplace(com1_);
  ASSERT_TRUE(tap_->WaitOut("# your software opened its line\n")) << Shown();
  // The vend of the closed line is not waiting for the next opener.
  EXPECT_EQ(port_->Exchange({136}, 1), Bytes{136});
  EXPECT_EQ(tap_->End(SIGHUP), 0) << Shown();
  const std::vector<std::string> texts = tap_->Texts();
  EXPECT_EQ(Count(texts, "flag:"), 0u) << tap_->out();
  EXPECT_TRUE(Has(texts,
                  "# summary: bytes from your software 4 (not passed on, the device "
                  "away: 1), from the validator 4"))
      << tap_->out();
}

// Their software may open the line the moment the link is there, while the tap is still taking
// the device: its opening is told all the same, with nothing sent to wake the tap.
TEST_F(TapLine, SoftwareThatOpensTheLineBeforeTheTapIsReadyIsSeenOpening) {
  sim_.emplace(simLine_, dir_ / "sim.out");
  ASSERT_TRUE(sim_->WaitReady()) << sim_->Output();
  tap_.emplace(std::vector<std::string>{"--device", simLine_, "--link", com1_});
  const auto deadline = Clock::now() + kDeadline;
  while (Clock::now() < deadline) {
    port_.emplace(com1_);
    if (port_->isOpen()) break;
    ::usleep(100);
  }
  ASSERT_TRUE(port_->isOpen()) << Shown();
  ASSERT_TRUE(tap_->WaitErr("validator-tap: ready: ")) << Shown();
  ASSERT_TRUE(tap_->WaitOut("# your software opened its line\n")) << Shown();
  EXPECT_EQ(port_->Exchange({133}, 1), Bytes{133});
  EXPECT_EQ(tap_->End(SIGTERM), 0) << Shown();
}

// A pager that stops reading, or a FIFO whose reader stops: the line goes on at full speed.
TEST_F(TapLine, ReadersThatStopReadingNeverHoldBackTheLine) {
  const std::string fifo = dir_ / "log.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  sim_.emplace(simLine_, dir_ / "sim.out", std::vector<std::string>{"--quiet"});
  ASSERT_TRUE(sim_->WaitReady());
  tap_.emplace(std::vector<std::string>{"--device", simLine_, "--link", com1_, "--log", fifo});
  ASSERT_TRUE(WaitFor([&] { return fs::is_symlink(fs::symlink_status(com1_)); }));
  port_.emplace(com1_);
  ASSERT_TRUE(port_->isOpen());
  // The link comes before the tap has the device open; a flood sent before then is dropped.
  ASSERT_TRUE(sim_->WaitOutput("port opened")) << sim_->Output();
  // Far more lines than a pipe holds, and nobody reads the tap's output.
  constexpr std::size_t kFlood = 30'000;
  ASSERT_TRUE(sim_->Type("flood " + std::to_string(kFlood)));
  EXPECT_EQ(port_->Read(kFlood).size(), kFlood);
  EXPECT_EQ(port_->Exchange({184}, 1), Bytes{184});
  // It still ends when told, within its bound, though its readers never took the lines.
  tap_->process().Signal(SIGTERM);
  EXPECT_EQ(tap_->process().WaitShellStatus(kDeadline), 0);
  close(reader);
}

TEST_F(TapLine, LogAppendsAfterWhatTheFileHeld) {
  std::ofstream(log_) << "earlier line\n";
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(port_->Exchange({184}, 1), Bytes{184});
  ASSERT_TRUE(tap_->WaitOut("Receive 184  - Validator Enabled \n"));
  EXPECT_EQ(tap_->End(SIGTERM), 0);
  EXPECT_EQ(ReadFile(log_), "earlier line\n" + tap_->out());
}

// What the tap refuses, each before it opens anything it need not.
struct RefusalCase {
  std::string name;
  // Arguments after the program's name; "{dir}" stands for the scratch directory, "{sim}" for
  // the simulator's line.
  std::vector<std::string> args;
  std::string message;  // in standard error, after the program's name; the same stand-ins
  // A command line that cannot be taken is followed by the usage lines; what cannot be opened
  // is said in its one line.
  bool usage = false;
};

class TapRefusal : public ::testing::TestWithParam<RefusalCase> {
 protected:
  std::string Fill(std::string text) const {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{sim}", simLine_}, {"{dir}", dir_.path()}})
      for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size())
        text.replace(at, key.size(), value);
    return text;
  }

  ScratchDir dir_{"vc-tap-refusal"};
  std::string simLine_ = dir_ / "sim-line";
};

TEST_P(TapRefusal, ExitsTwoWithAClearMessageAndTouchesNothing) {
  const RefusalCase& c = GetParam();
  std::ofstream(dir_ / "plain.txt") << "keep me";
  ASSERT_EQ(mkfifo((dir_ / "unread.fifo").c_str(), 0600), 0);
  Sim sim(simLine_, dir_ / "sim.out");
  ASSERT_TRUE(sim.WaitReady());
  std::vector<std::string> args{TapPath()};
  for (const std::string& arg : c.args) args.push_back(Fill(arg));
  const Finished run = RunToEnd({.argv = args});
  EXPECT_EQ(run.status, 2) << run.how << run.err;
  EXPECT_EQ(run.out, "");
  const std::string first = run.err.substr(0, run.err.find('\n') + 1);
  EXPECT_EQ(first, "validator-tap: " + Fill(c.message) + "\n") << run.err;
  if (c.usage)
    EXPECT_EQ(run.err.substr(first.size()).rfind("Usage: validator-tap --device PATH", 0), 0u)
        << run.err;
  else
    EXPECT_EQ(run.err, first);
  EXPECT_EQ(sim.Output().find("port opened"), std::string::npos) << "the device was opened";
  EXPECT_EQ(ReadFile(dir_ / "plain.txt"), "keep me");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, TapRefusal,
    ::testing::Values(
        RefusalCase{"OptionTwice",
                    {"--device", "{sim}", "--link", "{dir}/com1", "--link", "{dir}/com2"},
                    "--link is given more than once; give it once",
                    true},
        RefusalCase{"NoDevice",
                    {"--link", "{dir}/com1"},
                    "--device PATH is needed: the validator's serial device",
                    true},
        RefusalCase{"MissingDevice",
                    {"--device", "{dir}/nothing", "--link", "{dir}/com1"},
                    "Serial port {dir}/nothing not found"},
        RefusalCase{"PlainFileAsDevice",
                    {"--device", "{dir}/plain.txt", "--link", "{dir}/com1"},
                    "Serial port {dir}/plain.txt is not a serial device (not a terminal)"},
        RefusalCase{"ControlBytesInAPathEscaped",
                    {"--device", "{dir}/\x1b[2Jx\n", "--link", "{dir}/com1"},
                    "Serial port {dir}/\\x1b[2Jx\\n not found"},
        RefusalCase{"LogIntoADevice",
                    {"--device", "{sim}", "--link", "{dir}/com1", "--log", "{sim}"},
                    "cannot open the session record {sim}: it is a device (a terminal or a serial "
                    "line, say), not a file; a record goes to a regular file, /dev/null or a "
                    "pipe"},
        RefusalCase{"LogIntoAFifoNobodyReads",
                    {"--device", "{sim}", "--link", "{dir}/com1", "--log", "{dir}/unread.fifo"},
                    "cannot open the session record {dir}/unread.fifo: it is a FIFO nobody reads "
                    "yet; start its reader first"},
        RefusalCase{"LogInAMissingFolder",
                    {"--device", "{sim}", "--link", "{dir}/com1", "--log", "{dir}/no/tap.log"},
                    "cannot open the session record {dir}/no/tap.log: No such file or directory"},
        RefusalCase{"LinkOverAFile",
                    {"--device", "{sim}", "--link", "{dir}/plain.txt"},
                    "{dir}/plain.txt exists and is not a symbolic link; not replacing it"},
        RefusalCase{"LinkOverTheDevicesOwnLink",
                    {"--device", "{sim}", "--link", "{sim}"},
                    "{sim} already leads to the device {sim}; link your software's line elsewhere "
                    "(--port N or --link PATH) and point your software at it"},
        RefusalCase{"BadSettings",
                    {"--device", "{sim}", "--settings", "9600 n 8 1"},
                    "--settings '9600 n 8 1' is no line setting; write it as "
                    "baud,parity,databits,stopbits, e.g. 9600,n,8,1",
                    true}),
    vc::testing::RowName());

TEST_F(TapLine, PortNumberLinksComNWhereTheConsoleLooks) {
  sim_.emplace(simLine_, dir_ / "sim.out");
  ASSERT_TRUE(sim_->WaitReady());
  // Above the console's ports 1 to 4, and varied by process so that two runs of this binary in
  // the same build tree do not take each other's link.
  const std::string port = std::to_string(100 + getpid() % 150);
  const std::string link = fs::path(TapPath()).parent_path() / ("com" + port);
  tap_.emplace(std::vector<std::string>{"--device", simLine_, "--port", port});
  ASSERT_TRUE(tap_->WaitErr("(link " + link + ") <-> device " + simLine_ + " at 9600,n,8,1\n"))
      << Shown();
  port_.emplace(link);
  ASSERT_TRUE(port_->isOpen());
  EXPECT_EQ(port_->Exchange({184}, 1), Bytes{184});
  port_.reset();
  EXPECT_EQ(tap_->End(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(TapCommandLine, HelpAndVersionNeedNoDevice) {
  const Finished help = RunToEnd({.argv = {TapPath(), "--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: validator-tap --device PATH"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("prog.cfg and the comN links are kept in\n  " +
                          fs::path(TapPath()).parent_path().string()),
            std::string::npos)
      << help.out;
  const Finished version = RunToEnd({.argv = {TapPath(), "-v"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "validator-tap " VC_PROJECT_VERSION "\n");
}

}  // namespace
}  // namespace vc::tap::testing
