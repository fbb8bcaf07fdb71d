// duokeys: writes a key file for the viewer's DUOVIEWKEYS from readable
// words, so that a scripted session is one line of shell.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "duokeys/key_words.h"
#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"

namespace {

// The end of wordHelp states these three numbers to users, so the two must change together.
constexpr int exitWritten = 0;
constexpr int exitCannotWrite = 1;
constexpr int exitBadWords = 2;

// The word table after the options: one word a line, first on its line,
// so that people and completion scripts can read it.
std::string wordHelp() {
  std::string text = "Words (each may end in *N: N times; the viewer's key in brackets):\n";
  for (const auto& word : duokeys::keyWords()) {
    std::string line = "  " + std::string(word.word);
    // resize pads to a fixed column but would also cut a longer line. The longest word,
    // "roll-right", makes 12 characters with its indent and leaves two spaces; a word of more than
    // 12 letters would lose its end.
    line.resize(14, ' ');
    line += "[" + std::string(word.key) + "]";
    // The action starts at column 28. The widest key, "6 (Right)", ends at 14 + 11 = 25 with its
    // brackets.
    line.resize(28, ' ');
    text += line + std::string(word.action) + "\n";
  }
  text +=
      "  \\xNN        one byte, NN in hex (quote it for the shell)\n"
      "  0,NN        an extended key: a 0 byte, then scan code NN in decimal (0,77 is Right)\n"
      "\n"
      "A turntable recorded as a GIF that loops without a seam (39 large steps; the GIF's\n"
      "wrap-around makes the 40th, and the repeated frame of 'fast' is left out):\n"
      "  duokeys fast 'right*39' > turn.keys\n"
      "  DUOVIEWDISPLAY=headless DUOVIEWKEYS=turn.keys DUOVIEWRECORDSKIPSAME=1 \\\n"
      "    DUOVIEWRECORD=turn.gif duoview figure.fig\n"
      "\n"
      "Exit status: 0 written, 1 the output cannot be written, 2 an unknown word or option.";
  return text;
}

// fwrite may only fill the buffer, so an error such as a full disk can first appear at fflush;
// both results must be good before success is returned.
int writeStandardOutput(const std::string& bytes) {
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (std::fflush(stdout) == 0 && written) return exitWritten;
  platform::writeErrorLine("duokeys", std::string("cannot write standard output: ") + std::strerror(errno));
  return exitCannotWrite;
}

int writeFile(const std::string& path, const std::string& bytes) {
  std::string error;
  auto file = platform::AtomicFile::begin(path, error);
  // Each step runs only if the one before succeeded, and the file counts as written only once
  // commit has returned true.
  if (file && file->write(bytes.data(), bytes.size()) && file->commit(error)) return exitWritten;
  // An error still empty here means the step that failed left no message, so one is built from the
  // path and the file's own error number. Otherwise the message is used as it came.
  if (file && error.empty()) error = platform::shownValue(path) + ": " + std::strerror(file->failure());
  platform::writeErrorLine("duokeys", "cannot write " + error);
  return exitCannotWrite;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes the key codes of the duoview viewer for its DUOVIEWKEYS setting, from words.", "duokeys"};
  std::vector<std::string> items;
  std::string output;
  // The words are not marked as required: a run without them goes on and writes an empty key file.
  app.add_option("words", items, "words of the table below, in the order the keys are pressed")->type_name("WORD");
  app.add_option("-o,--output", output, "write the key file FILE (whole or not at all) instead of standard output")
      ->type_name("FILE");
  app.footer(wordHelp());
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    // CallForHelp is itself a kind of ParseError, so its handler has to come first, or asking for
    // help would be reported as a mistake with status 2.
    return app.exit(help);
  } catch (const CLI::ParseError& failure) {
    platform::writeErrorLine("duokeys", std::string(failure.what()) + " (see duokeys --help)");
    return exitBadWords;
  }

  // The whole script is translated before the output is opened, so an unknown word in the last
  // argument leaves an existing key file as it was.
  std::string bytes;
  for (const std::string& item : items) {
    std::string error;
    // Arguments go through scriptBytes rather than itemBytes, so one quoted argument may hold
    // several words: 'left right*2' gives "466".
    const auto itemKeys = duokeys::scriptBytes(item, error);
    if (!itemKeys) {
      platform::writeErrorLine("duokeys", error);
      return exitBadWords;
    }
    bytes += *itemKeys;
  }
  // A kill mid-write leaves no temporary file beside the key file.
  if (!output.empty()) platform::removeUnfinishedFilesAtSignals();
  // An empty name given to -o counts as no name and selects standard output.
  return output.empty() ? writeStandardOutput(bytes) : writeFile(output, bytes);
}
