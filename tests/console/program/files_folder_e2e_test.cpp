// The files folder as the real console uses it: its name is bytes, whatever they spell; and a
// port number without its comN there opens the system's device and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "harness/child_process.h"
#include "tests/support/running_programs.h"

namespace vc::e2e {
namespace {

namespace fs = std::filesystem;
using harness::Finished;
using harness::RunToEnd;

// The console copied into `folder`, run offscreen with a script and a record of its own.
Finished RunScript(const std::string& folder, const std::string& script) {
  WriteFile(folder + "/check.script", script);
  return RunToEnd({.argv = {folder + "/validator-console", "--script", folder + "/check.script",
                            "--log", folder + "/session.log"},
                   .env = {{"QT_QPA_PLATFORM", "offscreen"}}},
                  std::chrono::seconds(60));
}

std::string Shown(const Finished& run, const std::string& record) {
  return "\n" + run.how + "\n--- stdout:\n" + run.out + "--- stderr:\n" + run.err +
         "--- record:\n" + record;
}

// A folder named in no encoding (the byte 0xff is no UTF-8) is the folder the console uses: its
// prog.cfg is the one read and written, its comN the port, and no look-alike folder is made.
TEST(FilesFolder, WhoseNameIsNoUtf8IsTheOneUsed) {
  ScratchDir root("vc-files-folder");
  const std::string folder = root / "bench\xff";
  fs::create_directories(folder);
  fs::copy_file(ConsoleExecutable(), folder + "/validator-console");
  WriteFile(folder + "/prog.cfg", "COMM=2\r\nSETTINGS=19200,n,8,1\r\nINIT_STATE=0\r\n");
  SimulatorProcess sim(folder + "/com2", root / "sim.out");
  ASSERT_TRUE(sim.WaitReady()) << sim.Output();

  const Finished run = RunScript(folder, "expect port enabled\n");
  const std::string record = ReadFile(folder + "/session.log");
  EXPECT_EQ(run.status, 0) << Shown(run, record);
  EXPECT_NE(sim.Output().find("port opened"), std::string::npos) << sim.Output();
  EXPECT_NE(record.find("started: settings " + root.path() + "/bench\\xff/prog.cfg; port 2 = "),
            std::string::npos)
      << Shown(run, record);
  // Written back where it was read from, with the port and speed it was read with.
  const std::string saved = ReadFile(folder + "/prog.cfg");
  EXPECT_NE(saved.find("COMM=2\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("SETTINGS=19200,n,8,1\r\n"), std::string::npos) << saved;
  for (const auto& entry : fs::directory_iterator(root.path()))
    EXPECT_TRUE(entry.path().filename() == "bench\xff" || entry.path().filename() == "sim.out")
        << "a folder of another name was made: " << entry.path();
}

// Port 1 with no com1 beside the console is the system's first serial port: the record's first
// note and its port line say so and why, whether that port opens or not.
TEST(FilesFolder, APortWithoutItsComEntrySaysWhichDeviceItOpensAndWhy) {
  ScratchDir root("vc-files-folder");
  const std::string folder = root.path();
  fs::copy_file(ConsoleExecutable(), folder + "/validator-console");
  WriteFile(folder + "/prog.cfg", "COMM=1\r\nSETTINGS=9600,n,8,1\r\nINIT_STATE=0\r\n");
  const Finished run = RunScript(folder, "wait 0ms\n");
  const std::string record = ReadFile(folder + "/session.log");
  const std::string why = "\\(no com1 in " + folder + ", so /dev/ttyS0\\)";
  EXPECT_TRUE(std::regex_search(
      record, std::regex("  # validator-console [^\n]* started: settings [^\n]*; port 1 = "
                         "/dev/ttyS0 " +
                         why + ", 9600,n,8,1, (open|not open)")))
      << Shown(run, record);
  // Where it opened, standard error says it too; where it did not, the reason says it.
  EXPECT_TRUE(std::regex_search(run.err, std::regex("validator-console: port 1 opened /dev/ttyS0: "
                                                    "no com1 in " +
                                                    folder + ", so /dev/ttyS0\n")) ||
              std::regex_search(run.out, std::regex(why)))
      << Shown(run, record);
}

}  // namespace
}  // namespace vc::e2e
