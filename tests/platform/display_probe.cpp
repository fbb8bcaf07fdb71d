// A small program on the platform layer for the display tests: it opens a
// graphics mode the way the viewer does, draws a known picture and reports
// the keys and lines it reads on standard output, one per line.
//
//   display_probe [--title T] action...
//     open      register the driver, try VGA then EGA: "mode W H" or "no graphics"
//     draw      draw the test picture
//     key       read one key code: "key N"
//     keys N    N times key
//     until-q   keys until q (113) or the window is closed (200 keys at most,
//               so that an endless Esc stream cannot keep it running)
//     line N    read one answer line of at most N characters: "line [text]" or "line closed"
//     write T   Platform::write(T)
//     close     closegraph
//
// Exit codes: 0 done, 4 a setting the platform refused, 2 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace {

void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Every pixel value, lines in both directions, lines through both anaglyph
// planes and text, so that a wrong colour, a swapped axis or a lost row in
// the window shows up in the comparison with the snapshot.
void drawTestPicture(platform::Platform& machine) {
  platform::GraphicsKit& kit = machine.kit();
  const int maxX = kit.getmaxx();
  const int maxY = kit.getmaxy();
  for (int colour = 0; colour < 16; ++colour) {
    kit.setcolor(colour);
    for (int row = 0; row < 12; ++row) {
      const int y = 40 + colour * 13 + row;
      kit.moveto(40, y);
      kit.lineto(40 + 20 * colour + 100, y);
    }
  }
  kit.setcolor(15);
  kit.moveto(0, 0);
  kit.lineto(maxX, 0);
  kit.lineto(maxX, maxY);
  kit.lineto(0, maxY);
  kit.lineto(0, 0);
  // Red into plane 2 and blue into plane 0 cross in magenta.
  kit.outportb(platform::sequencerIndexPort, platform::mapMaskIndex);
  kit.outportb(platform::sequencerDataPort, 0x04);
  kit.setcolor(4);
  kit.moveto(0, 0);
  kit.lineto(maxX, maxY);
  kit.outportb(platform::sequencerDataPort, 0x01);
  kit.setcolor(1);
  kit.moveto(maxX, 0);
  kit.lineto(0, maxY);
  kit.outportb(platform::sequencerDataPort, 0x0F);
  for (int step = 0; step < 40; ++step) {
    kit.setcolor(step % 16);
    kit.moveto(400 + step * 5, 30);
    kit.lineto(420 + step * 3, maxY - 30);
  }
  // A DAC colour of our own, so the window must go through the shown colours.
  kit.setDacRegister(7, 63, 40, 5);
  kit.setpalette(6, 20);
  machine.write("Display probe 0123456789\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string title = "display probe";
  std::size_t next = 0;
  if (args.size() >= 2 && args[0] == "--title") {
    title = args[1];
    next = 2;
  }

  std::string error;
  const auto settings = platform::settingsFromEnvironment(error);
  if (!settings) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 4;
  }
  auto machine = platform::Platform::create(*settings, error);
  if (!machine) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 4;
  }
  machine->setWindowTitle(title);
  platform::GraphicsKit& kit = machine->kit();

  const auto number = [&](std::size_t at) -> long {
    if (at >= args.size()) {
      std::fprintf(stderr, "a number must follow %s\n", args[at - 1].c_str());
      std::exit(2);
    }
    return std::strtol(args[at].c_str(), nullptr, 10);
  };
  const auto readKey = [&]() {
    const int code = machine->readKeyCode();
    report("key " + std::to_string(code));
    return code;
  };

  for (; next < args.size(); ++next) {
    const std::string& action = args[next];
    if (action == "open") {
      kit.registerbgidriver();
      int driver = platform::vgaDriver;
      int mode = platform::vgaHiMode;
      kit.initgraph(&driver, &mode, "");
      if (kit.graphresult() != platform::grOk) {
        driver = platform::egaDriver;
        mode = platform::egaHiMode;
        kit.initgraph(&driver, &mode, "");
      }
      if (kit.graphresult() != platform::grOk)
        report("no graphics");
      else
        report("mode " + std::to_string(kit.getmaxx() + 1) + " " + std::to_string(kit.getmaxy() + 1));
    } else if (action == "draw") {
      drawTestPicture(*machine);
    } else if (action == "key") {
      readKey();
    } else if (action == "keys") {
      for (long count = number(++next); count > 0; --count) readKey();
    } else if (action == "until-q") {
      for (int count = 0; count < 200; ++count) {
        const int code = readKey();
        if (code == 'q' || code == platform::windowClosed) break;
      }
    } else if (action == "line") {
      const auto line = machine->readLine(static_cast<std::size_t>(number(++next)));
      report(line ? "line [" + *line + "]" : "line closed");
    } else if (action == "write") {
      if (++next >= args.size()) return 2;
      machine->write(args[next]);
    } else if (action == "close") {
      kit.closegraph();
    } else {
      std::fprintf(stderr, "unknown action %s\n", action.c_str());
      return 2;
    }
  }
  return 0;
}
