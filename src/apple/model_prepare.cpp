/*
 * Brings the tools up and restores a saved Apple ID session. prepare runs toolchain.prepare with
 * status updates, points the device layer at the tool path and asks the session for its info. When
 * the tool crashes with a cookie complaint, it sets the cookie file aside and asks once more. The
 * answer chooses the account or application step, and isBusy is cleared on every path.
 */
#include "apple/toolchain.h"
#include "devices/devices.h"
#include "errors/app_error.h"
#include "errors/tool_output.h"
#include "model/model.h"
#include "platform/json_fields.h"

void Model::prepare() {
  // A second call while busy does nothing.
  if (stateBool("isBusy")) return;
  set({{"isBusy", true}});
  try {
    working("Проверяем компоненты…");
    toolchain.prepare([this](const std::string& status) { working(status); });
    devices.setGoIos(toolchain.goIosPath());
    set({{"toolsReady", true}, {"goIosReady", devices.goIosReady()}});

    working("Проверяем сессию Apple ID…");
    JSON info = session.info();
    const std::string output = stringAt(info, "output");
    // A crash always triggers a repair. The cookie check ignores letter case, and the session is
    // asked again only if a file was actually moved.
    if (!output.empty() && isToolCrash(output)) {
      log(output);
      toolchain.repairConfiguration();
      // ipatool panics on every run while its cookie file does not parse:
      // with the file set aside the saved session opens again.
      if (has(lowerAscii(output), "cookie"))
        if (const std::string moved = toolchain.setAsideCookies(); !moved.empty()) {
          log(moved);
          info = session.info();
        }
    }
    if (boolAt(info, "authenticated")) {
      std::string label = stringAt(info, "email");
      if (label.empty()) label = "Apple ID подключён";
      set({{"isAuthenticated", true}, {"accountEmail", label}, {"step", "application"}});
      success("Компоненты готовы. Сессия Apple ID восстановлена.");
    } else {
      // A timeout only adds a log line; the user still lands on the sign-in step.
      if (boolAt(info, "timedOut"))
        log("Zezaduv58: ipatool не ответил на проверку сессии Apple ID за 20 секунд; продолжаем "
            "без неё.");
      set({{"step", "account"}, {"isAuthenticated", false}});
      const std::string warning = stringAt(info, "storageWarning");
      // A storage warning replaces the usual ready message and is logged as well.
      if (!warning.empty()) {
        log("Zezaduv58: " + warning);
        success(warning);
      } else {
        success("Компоненты готовы. Войдите в Apple ID.");
      }
    }
  } catch (const AppError& e) {
    if (!e.detail.empty()) log(e.detail);
    failure(e.what());
  } catch (const std::exception& e) {
    failure(e.what());
  }
  set({{"isBusy", false}});
}
