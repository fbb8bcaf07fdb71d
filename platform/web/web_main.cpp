// The browser build's program: the viewer on the figure the page wrote
// into the module's file system, with every frame shown at a wait handed
// to the page (for its tests and timings) and the session's end reported.
#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "figure/figure.h"
#include "figure/loader.h"
#include "figure/text_input.h"
#include "platform/base/message_text.h"
#include "platform/platform.h"
#include "viewer/shell.h"

// clang-format off
EM_JS(void, duoview_page_frame, (const std::uint8_t* pixels, int width, int height, const std::uint8_t* palette), {
  Module["page"].frame(HEAPU8.subarray(pixels, pixels + width * height), width, height,
                       HEAPU8.subarray(palette, palette + 48));
});
// UTF8ToString copies the text, so `message` need not outlive the call.
EM_JS(void, duoview_page_ended, (int code, const char* message), {
  Module["page"].ended(code, UTF8ToString(message));
});
// clang-format on

namespace {

int session(int argc, char** argv, std::string& message) {
  static figure::Figure figure;
  // With no path given, `message` stays empty and only the code tells why.
  if (argc < 2) return viewer::exitUsage;
  std::FILE* file = figure::openTextFile(argv[1]);
  if (file == nullptr) {
    message = std::string(argv[1]) + ": " + std::strerror(errno);
    return viewer::exitFileError;
  }
  figure::TextInput input(file);
  figure::FormatError why;
  const bool loaded = figure::loadFigure(figure, input, &why) == figure::LoadStatus::loaded;
  // The loader has finished with the file by now, so closing here covers both outcomes.
  std::fclose(file);
  if (!loaded) {
    message = std::string(argv[1]) + ": " + figure::describe(why);
    return viewer::exitInvalidFormat;
  }
  // Read only after the figure loads, so a bad figure is reported before a bad variable.
  const auto settings = platform::settingsFromEnvironment(message);
  if (!settings) return viewer::exitEnvironment;
  auto machine = platform::Platform::create(*settings, message);
  if (!machine) return viewer::exitEnvironment;
  machine->setWaitObserver([](const platform::GraphicsKit& kit) {
    const auto colours = kit.shownColours();
    // Three bytes for each of 16 colours, the last in bytes 45 to 47. The page receives views of
    // module memory, not copies, and this array ends with the call, so the page has to use or copy
    // it before returning.
    std::uint8_t palette[48];
    for (std::size_t i = 0; i < colours.size(); ++i) {
      palette[3 * i] = platform::widenComponent(colours[i].red);
      palette[3 * i + 1] = platform::widenComponent(colours[i].green);
      palette[3 * i + 2] = platform::widenComponent(colours[i].blue);
    }
    const auto& screen = kit.screen();
    duoview_page_frame(screen.pixels().data(), screen.width(), screen.height(), palette);
  });
  const int code = viewer::runSession(*machine, figure, argv[1]);
  // A failure of the machine replaces the message, while the exit code stays the one runSession
  // returned.
  if (const auto& failure = machine->failure()) message = *failure;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::string message;
  const int code = session(argc, argv, message);
  // Buffered output goes out before the page hears that the session has ended.
  std::fflush(stdout);
  duoview_page_ended(code, message.c_str());
  return code;
}
