// Placeholder until start-up lands.
#include "shell/startup.h"

#include "console/console.h"
#include "console/screen.h"
#include "platform/pc.h"

namespace shell {

void Startup(std::string_view) {
  console::InitConsole();
  console::InitScreen();
  console::ClearScreen();
  console::WriteText("Kestrova");
  pc::Exit(0);
}

}  // namespace shell
