// The simulated ipatool answers as ipatool 2.3.1 does: its lines on stdout,
// their fields in zerolog's order, exit statuses, where its keyring keeps the
// account, and a panic on stderr.
#include "tests/apple/sim_ipatool.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apple/tool_json.h"

namespace fs = std::filesystem;

namespace {

// The result of one simulated tool run. status stays -1 when the process did not exit normally.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps the text in single quotes and turns each embedded quote into '\'', so it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Each test gets its own tree and scenario. bus stays "disabled:" unless a test points it at a
// socket.
struct SimIpatoolTest : ::testing::Test {
  TempTree tree;
  SimIpatool sim{tree};
  std::string bus = "disabled:";

  ToolRun run(const std::vector<std::string>& args) {
    // HOME points into the tree, so the file keyring and the cookies land under home/.ipatool.
    std::string command = "HOME=" + shellQuoted(tree.path("home")) +
                          " DBUS_SESSION_BUS_ADDRESS=" + shellQuoted(bus) + " " +
                          shellQuoted(std::string(ZZ_SIM_IPATOOL_TOOLS_DIR) + "/ipatool");
    for (const std::string& a : args) command += " " + shellQuoted(a);
    // stdout and stderr go to files in the tree, which each run overwrites, and are read back
    // below.
    command += " >" + shellQuoted(tree.path("out")) + " 2>" + shellQuoted(tree.path("err"));
    ToolRun r;
    const int raw = std::system(command.c_str());
    // WEXITSTATUS means something only when WIFEXITED holds; a killed process is recorded as -1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readAll(tree.path("out"));
    r.err = readAll(tree.path("err"));
    return r;
  }
};

// Options appended to every command by with().
const std::vector<std::string> kTail = {"--format", "json", "--keychain-passphrase", "k1",
                                        "--non-interactive"};

// With passphrase false, both the flag and its value "k1" are dropped, while the format and
// non-interactive options stay.
std::vector<std::string> with(std::vector<std::string> args, bool passphrase = true) {
  for (size_t i = 0; i < kTail.size(); ++i)
    if (passphrase || (kTail[i] != "--keychain-passphrase" && kTail[i] != "k1"))
      args.push_back(kTail[i]);
  return args;
}

// The cases run in order against one home folder, so each one sees the account left by the one
// before. The order is needed: sign-in, then wrong and missing passphrases, then a successful
// read, then sign-out.
TEST_F(SimIpatoolTest, LinesExitStatusesAndTheFileKeyring) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string error;  // "" for success
  };
  const std::string account = tree.path("home/.ipatool/account");
  const std::vector<Case> cases = {
      {"no account yet", with({"auth", "info"}), 1,
       "failed to get account: failed to get item: The specified item could not be found in the "
       "keyring"},
      {"sign-out without an account", with({"auth", "revoke"}, false), 1,
       "failed to remove account from keychain: failed to remove item: remove " + account +
           ": no such file or directory"},
      {"sign-in", with({"auth", "login", "--email", "a@example.com", "--password", "pw"}), 0, ""},
      {"wrong passphrase",
       {"auth", "info", "--format", "json", "--keychain-passphrase", "k2", "--non-interactive"},
       1,
       "failed to get account: failed to get item: aes.KeyUnwrap(): integrity check failed."},
      {"no passphrase", with({"auth", "info"}, false), 1,
       "failed to get account: failed to get item: keychain passphrase is required when not "
       "running in interactive mode; use the \"--keychain-passphrase\" flag"},
      {"saved account", with({"auth", "info"}), 0, ""},
      {"sign-out needs no passphrase", with({"auth", "revoke"}, false), 0, ""},
  };
  // Every run, failed or not, must print exactly one JSON line on stdout and nothing on stderr.
  for (const Case& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out;
    EXPECT_EQ(r.err, "") << c.name;
    const auto lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << c.name << ": " << r.out;
    const JSON& line = lines[0];
    if (c.error.empty()) {
      EXPECT_EQ(line["level"], "info") << c.name;
      EXPECT_EQ(line["success"], true) << c.name;
      EXPECT_TRUE(r.out.starts_with("{\"level\":\"info\",")) << r.out;
      EXPECT_NE(r.out.find("\"success\":true,\"time\":\""), std::string::npos) << r.out;
    } else {
      // zerolog's order: level, the fields as added, time.
      EXPECT_TRUE(r.out.starts_with("{\"level\":\"error\",\"error\":")) << r.out;
      EXPECT_NE(r.out.find("\"success\":false,\"time\":\""), std::string::npos) << r.out;
      EXPECT_EQ(line["error"], c.error) << c.name;
      EXPECT_EQ(line["success"], false) << c.name;
    }
  }
  // After the final sign-out the account file is gone, but the cookies file remains.
  EXPECT_FALSE(fs::exists(account));
  EXPECT_TRUE(fs::exists(tree.path("home/.ipatool/cookies")));
}

TEST_F(SimIpatoolTest, TwoFactorStepEndsWithZeroAndACodeRefusalIsSomethingWentWrong) {
  // In this scenario sign-in requires a second-factor code.
  sim.scenario({{"twoFactorCode", "123456"}});
  ToolRun r = run(with({"auth", "login", "--email", "a@example.com", "--password", "pw"}));
  // Asking for the code still exits with 0 and saves no account.
  EXPECT_EQ(r.status, 0);
  auto lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0]["message"],
            "2FA code is required; run the command again and supply a code using the "
            "`--auth-code` flag");
  EXPECT_FALSE(fs::exists(tree.path("home/.ipatool/account")));

  // A wrong code with --verbose gives two debug lines before the final error, and exits with 1.
  r = run(with({"auth", "login", "--email", "a@example.com", "--password", "pw", "--auth-code",
                "000000", "--verbose"}));
  EXPECT_EQ(r.status, 1);
  lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // The debug lines of "--verbose" carry the password and Apple's answer.
  EXPECT_EQ(lines[0]["level"], "debug");
  EXPECT_EQ(lines[0]["password"], "pw");
  EXPECT_EQ(lines[1]["metadata"]["Data"]["FailureType"], "5005");
  EXPECT_EQ(lines[2]["error"], "something went wrong");
}

TEST_F(SimIpatoolTest, WithASessionBusTheAccountLeavesHome) {
  // Any listening socket stands for a session bus with a Secret Service.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zero-initialised, so the path copied below, which adds no terminator, still ends in a null
  // byte.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = tree.path("bus");
  // The strict bound leaves room for that terminator inside sun_path.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  // From here on, runs see a session bus, so the account is kept in the desktop keyring instead of
  // the home file.
  bus = "unix:path=" + path;

  // Sign-out with no stored account reports that the keyring has no such item.
  ToolRun r = run(with({"auth", "revoke"}, false));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("failed to remove account from keychain: failed to remove item: The "
                       "specified item could not be found in the keyring"),
            std::string::npos)
      << r.out;
  // The passphrase goes unused: the desktop's keyring holds the account.
  r = run(with({"auth", "login", "--email", "a@example.com", "--password", "pw"}, false));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(tree.path("home/.ipatool/account")));
  EXPECT_EQ(run(with({"auth", "info"}, false)).status, 0);
  ::close(fd);
}

TEST_F(SimIpatoolTest, DownloadGrowsATemporaryFileAndAPanicGoesToStderr) {
  // A download needs a signed-in account, so the sign-in runs first and must succeed.
  ASSERT_EQ(run(with({"auth", "login", "--email", "a@example.com", "--password", "pw"})).status, 0);
  const std::string out = tree.path("dl/app.ipa");
  fs::create_directories(tree.path("dl"));
  // A successful download leaves the package in place and no ".tmp" file behind, and reports
  // purchased as false.
  ToolRun r = run(with({"download", "--app-id", "42", "--output", out, "--purchase"}));
  EXPECT_EQ(r.status, 0) << r.out;
  auto lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_TRUE(r.out.starts_with("{\"level\":\"info\",\"output\":")) << r.out;
  EXPECT_NE(r.out.find("\"purchased\":false,\"success\":true,\"time\":\""), std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out + ".tmp"));

  // The crash scenario exits with 2, prints nothing on stdout, and writes a panic on stderr.
  sim.scenario({{"download", "crash"}});
  r = run(with({"download", "--app-id", "42", "--output", out, "--purchase"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("panic: ")) << r.err;
}

}  // namespace
