/*
 * Runs the real desktop application under its own X server, driven by WebKitWebDriver against a
 * reference service on loopback. The simulated ipatool and iPhone tools are copied into a
 * temporary bundle. open() must succeed before anything else: it creates the temporary base,
 * starts the X server and the service, writes the bundle and environment, then starts the driver
 * session. Helpers poll the page's text, click enabled buttons found by XPath, and use the
 * service's admin paths for the ledger, credit and faults. The destructor closes the window and
 * then stops everything that open() started.
 */
#include "tests/window/real_window.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/shell/x11_probe.h"
#include "tests/support/process_probe.h"
#include "tests/window/http_client.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The one account approved at sign-in. The ledger, credit and approval requests all name it.
const std::string kDemoAccount = "demo@zezaduv58.local";

// Starts argv in a process group of its own, output to logFile (or a pipe
// whose reading end goes to stdoutFd), ended with the test process.
pid_t spawn(const std::vector<std::string>& argv, const std::string& logFile,
            int* stdoutFd = nullptr) {
  int fds[2] = {-1, -1};
  // A pipe is made only when the caller wants the child's stdout.
  if (stdoutFd && pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own lets stop() signal the child and everything it started through -pid.
    setpgid(0, 0);
    // On Linux the child gets SIGKILL when the process that forked it dies, so an aborted test
    // leaves no service or driver behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null = open("/dev/null", O_RDONLY);
    // stdin comes from /dev/null; stdout goes to the pipe or the log; stderr always goes to the
    // log.
    dup2(null, 0);
    dup2(stdoutFd ? fds[1] : log, 1);
    dup2(log, 2);
    if (stdoutFd) close(fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if exec fails. 127 is the shell's exit code for a command that cannot be run.
    _exit(127);
  }
  if (stdoutFd) {
    // The parent closes the write end, so reads see end-of-file once the child exits.
    close(fds[1]);
    *stdoutFd = fds[0];
  }
  return pid;
}

// Reads one byte at a time, so nothing past the first newline is consumed. It blocks until the
// child writes a line or closes its stdout.
std::string firstLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// Sends SIGTERM, then polls for up to 100 × 100 ms = 10 s before sending SIGKILL to the group. The
// pid is set to -1, so calling stop() again does nothing.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(100ms);
  kill(-pid, SIGKILL);
  waitpid(pid, &status, WNOHANG);
  pid = -1;
}

// Binding loopback to port 0 makes the kernel pick a free port, which getsockname reads back. The
// result is 0 if either call fails.
int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

// Returns an empty string when the file cannot be opened.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An XPath string literal for text that holds no double quote.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Nothing starts here; open() does all the setup.
RealWindow::RealWindow(std::string shotsDir) : shotsDir_(std::move(shotsDir)) {}

RealWindow::~RealWindow() {
  // The user closes the window; the application ends on its own.
  const std::string exe = base_ + "/bundle/zezaduv58";
  // Closing goes through X11, as a user would. The test waits up to 30 s for the application to
  // exit before ending the driver session.
  if (session_ && session_->started()) {
    if (const unsigned long window = x11probe::findWindow("Zezaduv58"))
      x11probe::requestClose(window);
    waitFor([&] { return processesRunning(exe, {}) == 0; }, 30s);
    session_->end();
  }
  session_.reset();
  // driver.log lives in the base folder, which is removed below, so it is kept beside the
  // screenshots.
  if (!base_.empty() && fs::exists(base_ + "/driver.log"))
    fs::copy_file(base_ + "/driver.log", shotsDir_ + "/driver.log",
                  fs::copy_options::overwrite_existing);
  stop(session_pid_);
  stop(service_);
  if (serviceOut_ >= 0) close(serviceOut_);
  xvfb_.stop();
  if (!base_.empty()) fs::remove_all(base_);
}

// Polls every 250 ms, checking the condition before the deadline. A limit of 0 still evaluates it
// once.
bool RealWindow::waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(250ms);
  }
  return true;
}

bool RealWindow::open() {
  char tmpl[] = "/tmp/zz-window-XXXXXX";
  // The comma operator sets why_ and then returns false.
  if (!mkdtemp(tmpl)) return why_ = "mkdtemp failed", false;
  base_ = tmpl;
  opened_ = std::chrono::steady_clock::now();
  // Screenshots from an earlier run are removed, so their numbering starts at 01 again.
  fs::remove_all(shotsDir_);
  fs::create_directories(shotsDir_);
  if (!fs::exists("/usr/bin/WebKitWebDriver"))
    return why_ = "WebKitWebDriver is missing: install webkit2gtk-driver (scripts/install-deps)",
           false;
  // Order matters: the application needs the display, and the bundle needs the service's URL. The
  // driver must start after writeBundle() has set the environment it inherits.
  if (!xvfb_.start(why_)) return false;
  if (!startService()) return false;
  writeBundle();
  if (!startDriver()) return false;
  // The window is the driver's browsing context; the page loads in it.
  if (!waitFor([&] { return screenText().find("Zezaduv58") != std::string::npos; }, 120s))
    return why_ = "the page did not show: " + session_->lastError(), false;
  return true;
}

bool RealWindow::startService() {
  // Port 0 lets the service choose its own. Its first stdout line is read as its base URL.
  service_ = spawn({std::string(ZZ_BINARY_DIR) + "/testing/service/zz-reference-service",
                    "--listen", "127.0.0.1", "--port", "0", "--db", ":memory:", "--seed",
                    std::string(ZZ_SOURCE_DIR) + "/testing/service/seed.json"},
                   base_ + "/service.log", &serviceOut_);
  serviceUrl_ = service_ > 0 ? firstLine(serviceOut_) : "";
  // rfind with position 0 acts as a prefix check.
  if (serviceUrl_.rfind("http://127.0.0.1:", 0) != 0)
    return why_ = "the reference service did not start: " + readFile(base_ + "/service.log"), false;
  return true;
}

void RealWindow::writeBundle() {
  // A copy of the bundle pointed at the service, with the simulated tools.
  const fs::path bundle = base_ + "/bundle";
  const fs::path tools = bundle / "resources" / "tools";
  fs::create_directories(tools);
  // The executable is copied, while the renderer resources are only linked.
  fs::copy_file(ZZ_BUNDLE_DIR "/zezaduv58", bundle / "zezaduv58");
  fs::create_directory_symlink(ZZ_BUNDLE_DIR "/resources/renderer",
                               bundle / "resources" / "renderer");
  for (const char* name : {"ipatool", "ipatool-cpp-manifest.json"})
    fs::copy_file(fs::path(ZZ_SIM_IPATOOL_TOOLS_DIR) / name, tools / name);
  for (const char* name : {"ios", "idevice_id", "ideviceinfo", "ideviceinstaller"})
    fs::copy_file(fs::path(ZZ_SIM_IPHONE_TOOLS_DIR) / name, tools / name);
  std::ofstream(bundle / "server.url") << serviceUrl_ << "api/desktop/\n";

  // Any Apple ID, then the code; a 24 MB package in about three seconds.
  std::ofstream(base_ + "/ipatool-scenario.json") << json{{"twoFactorCode", "123456"},
                                                          {"bytesPerSecond", 8000000},
                                                          {"ipaPaddingBytes", 24000000},
                                                          {"apps",
                                                           {{"1000000001",
                                                             {{"bundleId", "local.zezaduv58.demo"},
                                                              {"displayName", "Демо-приложение"},
                                                              {"version", "1.0"}}}}}};
  // The simulated tools keep this file up to date, and phoneApps() reads it back.
  std::ofstream(base_ + "/iphone-state.json") << json{
      {"devices",
       json::array({{{"udid", "00008110-000A1D2E3C4F5678"},
                     {"name", "iPhone демо"},
                     {"productType", "iPhone14,2"},
                     {"productVersion", "17.1"},
                     {"nameStyle", "json"},
                     {"installed", {"com.apple.mobilesafari", "com.apple.Preferences"}}}})}};

  // The browser: keeps the links it is asked to open.
  fs::create_directories(base_ + "/bin");
  // This stub is found first on PATH and appends each link to opened-links, which
  // signInToService() reads.
  const std::string opener = base_ + "/bin/xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << base_ << "/opened-links\'\n";
  fs::permissions(opener, fs::perms::owner_all);

  const std::string run = base_ + "/run";
  fs::create_directories(run);
  // The runtime folder is kept owner-only.
  fs::permissions(run, fs::perms::owner_all);
  for (const char* folder : {"home", "data", "state", "cache", "config"})
    fs::create_directories(base_ + "/" + folder);
  // These are set in the test process, so the driver and the application it starts inherit them.
  setenv("HOME", (base_ + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (base_ + "/data").c_str(), 1);
  setenv("XDG_STATE_HOME", (base_ + "/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base_ + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  // The stub folder goes first, so it shadows any real xdg-open.
  setenv("PATH", (base_ + "/bin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")).c_str(),
         1);
  setenv("IPATOOL_SIM_SCENARIO", (base_ + "/ipatool-scenario.json").c_str(), 1);
  setenv("ZZ_IPHONE_STATE", (base_ + "/iphone-state.json").c_str(), 1);
  setenv("ZEZADUV58_LOOKUP_URL", (serviceUrl_ + "lookup").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  // Without a GPU, GL compositing takes seconds to show the first frame.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  // A session bus of its own where nothing is started on demand.
  std::ofstream(base_ + "/bus.conf")
      << "<busconfig><type>session</type><listen>unix:dir=" << run
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
         "send_destination=\"*\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
         "</policy></busconfig>\n";
}

bool RealWindow::startDriver() {
  // The driver runs on the private bus with an unlocked keyring of its own;
  // the application it starts inherits both.
  driverPort_ = freePort();
  // Inside the private bus, the shell unlocks a keyring with a password fed on stdin. exec then
  // replaces the shell with the driver on the chosen port.
  session_pid_ =
      spawn({"dbus-run-session", "--config-file=" + base_ + "/bus.conf", "--", "/bin/sh", "-c",
             "printf zz | gnome-keyring-daemon --unlock --components=secrets "
             "--daemonize >/dev/null; exec WebKitWebDriver --port=" +
                 std::to_string(driverPort_)},
            base_ + "/driver.log");
  // The session object exists before the driver listens. driverReady() is polled for up to 60 s.
  session_ = std::make_unique<WebDriverSession>("http://127.0.0.1:" + std::to_string(driverPort_));
  if (!waitFor([&] { return session_->driverReady(); }, 60s))
    return why_ = "WebKitWebDriver did not start: " + readFile(base_ + "/driver.log"), false;
  // The bundle's copy of the application is named as the browser binary and started with
  // --automation.
  const json capabilities = {
      {"alwaysMatch",
       {{"browserName", "zezaduv58"},
        {"webkitgtk:browserOptions",
         {{"binary", base_ + "/bundle/zezaduv58"}, {"args", json::array({"--automation"})}}}}}};
  if (!session_->start(capabilities))
    return why_ = "no WebDriver session: " + session_->lastError() + "\n" +
                  readFile(base_ + "/driver.log"),
           false;
  return true;
}

std::string RealWindow::screenText() {
  // Sums and units are joined by no-break spaces; the tests write plain ones.
  const json text = session_->execute(
      "return document.body ? document.body.innerText.replace(/[\\u00a0\\u202f]/g, ' ') : '';");
  // Returns empty when there is no body yet or the script returned something other than a string.
  return text.is_string() ? text.get<std::string>() : std::string();
}

bool RealWindow::waitForText(const std::string& text, std::chrono::seconds limit) {
  return waitFor([&] { return screenText().find(text) != std::string::npos; }, limit);
}

bool RealWindow::waitForNoText(const std::string& text, std::chrono::seconds limit) {
  return waitFor(
      [&] {
        const std::string shown = screenText();
        // An empty page does not count, so a blank moment during loading cannot pass for the text
        // having gone.
        return !shown.empty() && shown.find(text) == std::string::npos;
      },
      limit);
}

std::string RealWindow::button(const std::string& label, std::chrono::seconds limit) {
  // Matches only enabled buttons whose whitespace-normalized text equals the label exactly.
  const std::string xpath = "//button[not(@disabled) and normalize-space(.)=" + quoted(label) + "]";
  std::string element;
  // The last result of find() is kept, and it is empty when nothing matched within the limit.
  waitFor([&] { return !(element = session_->find(xpath)).empty(); }, limit);
  return element;
}

bool RealWindow::clickButton(const std::string& label, std::chrono::seconds limit) {
  const std::string element = button(label, limit);
  if (element.empty()) return why_ = "no enabled button «" + label + "»", false;
  if (!session_->click(element)) return why_ = session_->lastError(), false;
  return true;
}

bool RealWindow::openSection(const std::string& label) {
  const std::string xpath =
      "//nav//button[.//span[@class='nav-label' and normalize-space(.)=" + quoted(label) + "]]";
  std::string element;
  waitFor([&] { return !(element = session_->find(xpath)).empty(); }, 60s);
  // Returns false without setting why_ when the section or the click fails.
  return !element.empty() && session_->click(element);
}

bool RealWindow::typeInto(const std::string& inputId, const std::string& text) {
  std::string element;
  waitFor([&] { return !(element = session_->find("//input[@id='" + inputId + "']")).empty(); },
          60s);
  return !element.empty() && session_->type(element, text);
}

void RealWindow::shot(const std::string& step) {
  char name[16];
  // shots_ is incremented first, so files are numbered 01-, 02-, and so on.
  std::snprintf(name, sizeof name, "%02d-", ++shots_);
  const std::string file = shotsDir_ + "/" + name + step + ".png";
  // The window as the X server shows it, menu bar included; the driver's
  // own picture of the page only when that fails.
  const unsigned long window = x11probe::findWindow("Zezaduv58");
  // An X11 capture with at least one distinct colour counts as taken. Otherwise the driver's
  // screenshot is tried, and a failure is only reported, never fatal.
  if (!(window && x11probe::distinctColours(window, 0, file) > 0) && !session_->screenshot(file))
    std::fprintf(stderr, "no screenshot %s: %s\n", file.c_str(), session_->lastError().c_str());
  // When each step was reached, for a slow run's post-mortem.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - opened_);
  std::ofstream(shotsDir_ + "/steps.txt", std::ios::app)
      << seconds.count() << " s  " << name << step << "\n";
}

bool RealWindow::signInToService() {
  if (!waitForText("Вход в аккаунт Zezaduv58", 120s)) return why_ = "no sign-in screen", false;
  shot("service-sign-in");
  if (!clickButton("Войти через браузер")) return why_ = "no «Войти через браузер»", false;
  if (!waitForText("Подтвердите вход в браузере")) return why_ = "no waiting screen", false;
  shot("service-waiting-for-approval");
  // Only a secure link opens by itself; the service on loopback has a plain
  // one, which the user opens with the button beside it.
  if (!clickButton("Открыть")) return why_ = "no «Открыть» beside the link", false;
  // The user approves the link on the service's page.
  std::string link;
  waitFor(
      [&] {
        // The stub appends links to this file, so the file is polled until a link with request_id
        // appears.
        link = readFile(base_ + "/opened-links");
        return link.find("request_id=") != std::string::npos;
      },
      60s);
  const auto at = link.find("request_id=");
  if (at == std::string::npos) return why_ = "the browser got no sign-in link", false;
  // 11 is the length of "request_id=". For "…?request_id=ab12&x=1", this and the next line leave
  // "ab12".
  std::string requestId = link.substr(at + 11);
  requestId = requestId.substr(0, requestId.find_first_of("&\n"));
  // Only the first line is the link. It is fetched the way the user's browser would open it, and
  // must answer 200.
  const HttpReply page = httpRequest("GET", link.substr(0, link.find('\n')));
  if (page.status != 200) return why_ = "the approval page: " + page.body, false;
  // Submits the approval form for the demo account, so the waiting application is signed in.
  const HttpReply approved =
      httpRequest("POST", serviceUrl_ + "device/approve",
                  "request_id=" + requestId + "&email=" + kDemoAccount + "&action=approve",
                  "application/x-www-form-urlencoded");
  if (approved.status != 200) return why_ = "approval refused: " + approved.body, false;
  // Signed in: the balance shows and the next step is the Apple ID.
  if (!waitForText("Баланс 500 ₽")) return why_ = "no balance after sign-in", false;
  return true;
}

bool RealWindow::signInToApple() {
  if (!waitForText("Вход в Apple ID")) return why_ = "no Apple ID form", false;
  // The form is usable once the tools are ready.
  if (!button("Войти", 120s).size()) return why_ = "«Войти» stays disabled", false;
  shot("apple-sign-in");
  if (!typeInto("apple-email", "anna@icloud.com") || !typeInto("apple-password", "secret"))
    return why_ = "cannot type the Apple ID", false;
  if (!clickButton("Войти")) return why_ = "no «Войти»", false;
  if (!waitForText("Введите шестизначный код", 120s)) return why_ = "no code screen", false;
  shot("apple-code");
  // The code is checked as soon as its last digit is typed.
  if (!typeInto("apple-code", "123456")) return why_ = "cannot type the code", false;
  if (!waitForText("Какое приложение установить?", 120s))
    return why_ = "no install screen after the Apple ID", false;
  return true;
}

bool RealWindow::download(const std::string& appStoreId) {
  if (!typeInto("app-id", appStoreId)) return why_ = "no App Store field", false;
  if (!clickButton("Скачать")) return why_ = "no «Скачать»", false;
  if (!waitForText("Скачиваем приложение", 60s)) return why_ = "no download progress", false;
  shot("downloading");
  // The install step must show, and its button must be enabled.
  if (!waitForText("Установка на iPhone", 180s) || !button("Установить", 60s).size())
    return why_ = "no install step after the download:\n" + screenText(), false;
  return true;
}

json RealWindow::ledger() {
  const HttpReply reply = httpRequest("GET", serviceUrl_ + "admin/ledger?email=" + kDemoAccount);
  // Parses without throwing. Bad or empty input yields an empty object, so callers' value()
  // defaults apply, such as balance 0 and no entries.
  json parsed = json::parse(reply.body, nullptr, false);
  return parsed.is_discarded() ? json::object() : parsed;
}

json RealWindow::ledgerEntries(const std::string& kind) {
  json out = json::array();
  for (const auto& e : ledger().value("entries", json::array()))
    if (e.value("kind", "") == kind) out.push_back(e);
  return out;
}

// Negative amounts are accepted and take money off, as with credit(-480).
bool RealWindow::credit(int roubles) {
  return httpRequest("POST", serviceUrl_ + "admin/credit",
                     json{{"email", kDemoAccount}, {"amount", roubles}}.dump())
             .status == 200;
}

bool RealWindow::armFault(const json& fault) {
  // Each call adds one fault rule; clearFaults() removes them all.
  return httpRequest("POST", serviceUrl_ + "admin/faults", fault.dump()).status == 200;
}

bool RealWindow::clearFaults() {
  return httpRequest("DELETE", serviceUrl_ + "admin/faults").status == 200;
}

std::vector<std::string> RealWindow::phoneApps() {
  const json state = json::parse(readFile(base_ + "/iphone-state.json"), nullptr, false);
  // Only the first device is read. An unreadable file or a missing device gives an empty list.
  if (state.is_discarded() || !state.contains("devices") || state["devices"].empty()) return {};
  return state["devices"][0].value("installed", std::vector<std::string>{});
}
