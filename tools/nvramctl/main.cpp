// nvramctl: boots the emulated platform on a flash file and talks to the
// variable driver through communication SMIs, or reads UEFI variables out of
// an NVRAM image through the driver's own store and read-service code.
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "host/image_error.h"
#include "tool_error.h"

int main(int argc, char** argv) {
  CLI::App app{"", "nvramctl"};
  nvramctl::Options options;
  nvramctl::SetupCommandLine(app, options);
  // One line on stderr, like every other failure of the tool.
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    return "nvramctl: " + nvramctl::ParseFailure(*failed, error) + " (see nvramctl --help)\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);  // prints help, or the message
    return status == 0 ? 0 : nvramctl::kExitUsage;
  }
  try {
    const int status = nvramctl::RunCommand(options, std::cin, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "nvramctl: cannot write the output\n";
      return nvramctl::kExitFailure;
    }
    return status;
  } catch (const nvramctl::ToolError& error) {
    std::cerr << "nvramctl: " << error.what() << "\n";
    return error.ExitCode();
  } catch (const host::ImageError& error) {
    std::cerr << "nvramctl: " << error.what() << "\n";
    return nvramctl::kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << "nvramctl: " << nvramctl::UnexpectedFailureText(error) << "\n";
    return nvramctl::kExitFailure;
  } catch (...) {
    std::cerr << "nvramctl: " << nvramctl::UnexpectedFailureText(std::exception()) << "\n";
    return nvramctl::kExitFailure;
  }
}
