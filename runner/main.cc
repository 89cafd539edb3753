// vormalin: the module in the in-process browser, playing a page from the command line.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "runner/page_script.h"

namespace {

// The side limit is spelled out in this text, while ParseSize tests runner::kMaxElementSide, so a
// change to that constant needs an edit here too.
constexpr char kUsage[] =
    "Usage: vormalin --size WxH [--out PICTURE.png] [MESSAGES]\n"
    "       vormalin --page SCRIPT\n"
    "       vormalin --help\n"
    "\n"
    "Runs the vormalin module in an in-process browser and prints every message it posts to the\n"
    "page on standard output, one a line.\n"
    "\n"
    "  --size WxH     embeds one element of W x H pixels at (0, 0), each side 1 to 4096, then\n"
    "                 posts each non-blank line of MESSAGES (standard input when absent or \"-\")\n"
    "                 as a string message, running the main loop until idle after each.\n"
    "  --out PICTURE  at the end, writes what the element shows on screen (the pixels of its\n"
    "                 last completed flush) to PICTURE as a PNG.\n"
    "  --page SCRIPT  plays a page: each non-blank line of SCRIPT is one JSON action, applied in\n"
    "                 order with the main loop run until idle after each:\n"
    "                   {\"embed\": \"a\", \"width\": 320, \"height\": 200}\n"
    "                   {\"view\": \"a\", \"x\": 0, \"y\": 0, \"width\": 640, \"height\": 480}\n"
    "                   {\"post\": \"a\", \"text\": \"...\"}  a string message\n"
    "                   {\"post\": \"a\", \"texts\": [\"...\", ...]}  string messages back to\n"
    "                     back, before the main loop runs, as a fast page posts them\n"
    "                   {\"post\": \"a\", \"value\": V}       V as it is: number, true, false,\n"
    "                                                   null, array or object\n"
    "                   {\"mouse\": \"a\", \"type\": T, \"button\": B, \"modifiers\": [M, ...]}\n"
    "                     T down, up, move, enter, leave or wheel; B left, middle or\n"
    "                     right; M shift, control, alt or meta; button and modifiers\n"
    "                     optional\n"
    "                   {\"key\": \"a\", \"type\": T, \"modifiers\": [M, ...]}\n"
    "                     T down, up or char; modifiers optional\n"
    "                   {\"snapshot\": \"a\", \"out\": \"a.png\"}  a PNG of what a shows\n"
    "                   {\"destroy\": \"a\"}  later actions for a still reach its old handle\n"
    "                 Each message is printed as the element's name, a tab and the text.\n"
    "  --help         prints this.\n"
    "\n"
    "Exit status: 0 when done; 1 for unreadable input or a picture that cannot be written;\n"
    "2 for a usage error or a bad script line, with the reason on standard error.\n";

// The help text promises these two values to callers, so they must stay in step with it.
constexpr int kUsageError = 2;
constexpr int kFileError = 1;

int Fail(int status, const std::string& why) {
  // Messages already printed are pushed out first, so they come before the error when both streams
  // go to the same place.
  std::cout.flush();
  std::cerr << "vormalin: " << why << std::endl;
  return status;
}

// "WxH" with decimal sides of 1 to kMaxElementSide.
bool ParseSize(const std::string& text, int32_t* width, int32_t* height) {
  // side doubles as the parser's state: it points at width until the 'x' is read and at height
  // afterwards. For "320x200" width grows 3, 32, 320, then height grows 2, 20, 200.
  int32_t* side = width;
  *width = *height = 0;
  // Counts the digits of the current side. A fifth digit is refused, leading zeros included, so a
  // side never exceeds 9999 and the multiplication cannot overflow.
  size_t digits = 0;
  for (char c : text) {
    // An 'x' counts only once and only after a digit, so "x200" and "3x2x1" both fail.
    if (c == 'x' && side == width && digits > 0) {
      side = height;
      digits = 0;
    } else if (c >= '0' && c <= '9' && ++digits <= 4) {
      *side = *side * 10 + (c - '0');
    } else {
      // On failure the two results may hold part of the input, so callers must not use them.
      return false;
    }
  }
  // The digit test catches "320x", where nothing follows the 'x'; the range test catches a side of
  // 0.
  return side == height && digits > 0 && *width >= 1 && *width <= runner::kMaxElementSide &&
         *height >= 1 && *height <= runner::kMaxElementSide;
}

bool IsBlank(const std::string& line) {
  // An empty line is blank too, as the search finds nothing in it.
  return line.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

int RunMessages(int32_t width, int32_t height, const std::string& input, const std::string& out) {
  // Declared outside the test because in may refer to it until the function ends; for standard
  // input it is never opened.
  std::ifstream file;
  if (input != "-") {
    file.open(input);
    if (!file) return Fail(kFileError, input + ": " + std::strerror(errno));
  }
  std::istream& in = input == "-" ? std::cin : file;
  const std::string input_name = input == "-" ? "standard input" : input;

  runner::PagePlayer player(std::cout, false);
  std::string error;
  if (!player.Start(&error)) return Fail(kFileError, error);
  // One action serves the whole run: the element name stays, while the kind and its data are
  // changed before each Play.
  runner::Action action;
  action.element = "element";
  action.kind = runner::Action::Kind::kEmbed;
  action.view = PP_MakeRectFromXYWH(0, 0, width, height);
  player.Play(action, &error);

  action.kind = runner::Action::Kind::kPost;
  std::string line;
  while (std::getline(in, line)) {
    // Skipping blank lines also ensures that line.back() below has a character to read. Other
    // white space around a message is kept.
    if (IsBlank(line)) continue;
    if (line.back() == '\r') line.pop_back();  // a line of a file written on another system
    action.text = line;
    player.Play(action, &error);
  }
  // The loop ends alike at the end of the input and on a read error; bad() tells the error apart,
  // and then no picture is written.
  if (in.bad()) return Fail(kFileError, input_name + ": " + std::strerror(errno));

  // Taken after the last message, so the picture shows the effect of them all. An empty name means
  // that --out was not given.
  if (!out.empty()) {
    action.kind = runner::Action::Kind::kSnapshot;
    action.out = out;
    if (!player.Play(action, &error)) return Fail(kFileError, error);
  }
  return 0;
}

int RunPage(const std::string& script) {
  std::ifstream in(script);
  if (!in) return Fail(kFileError, script + ": " + std::strerror(errno));
  std::vector<runner::Action> actions;
  std::string error;
  // The whole script is parsed before the player starts, so a bad line anywhere means that no
  // action is played.
  const bool parsed = runner::ParseScript(in, &actions, &error);
  // Tested before parsed, so a read error is reported as a file error with status 1 and not blamed
  // on the script with status 2.
  if (in.bad()) return Fail(kFileError, script + ": " + std::strerror(errno));
  if (!parsed) return Fail(kUsageError, script + ": " + error);

  runner::PagePlayer player(std::cout, true);
  if (!player.Start(&error)) return Fail(kFileError, error);
  // The first action that fails ends the run; what earlier actions printed or wrote remains.
  for (const runner::Action& action : actions)
    if (!player.Play(action, &error)) return Fail(kFileError, error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // An empty string stands for an option not given, which is why an empty value is refused below.
  std::string size, out, page;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Arguments are handled in order, so an error in an earlier one is reported before --help is
    // reached, and later ones are not looked at.
    if (arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    std::string* value = arg == "--size"   ? &size
                         : arg == "--out"  ? &out
                         : arg == "--page" ? &page
                                           : nullptr;
    if (value) {
      // The next argument is taken as the value even if it starts with a dash: "--out --help"
      // names a picture "--help".
      if (i + 1 == argc) return Fail(kUsageError, arg + " needs a value (see --help)");
      if (!value->empty()) return Fail(kUsageError, arg + " given twice (see --help)");
      *value = argv[++i];
      if (value->empty()) return Fail(kUsageError, arg + " needs a value that is not empty");
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" passes the size test above and is kept as an input, meaning standard input.
      return Fail(kUsageError, "unknown option " + arg + " (see --help)");
    } else {
      inputs.push_back(arg);
    }
  }

  // Checked after the loop, so the conflict is found in whatever order the arguments come.
  if (!page.empty()) {
    if (!size.empty() || !out.empty() || !inputs.empty())
      return Fail(kUsageError, "--page takes a script and nothing else (see --help)");
    return RunPage(page);
  }
  if (size.empty()) return Fail(kUsageError, "give --size WxH or --page SCRIPT (see --help)");
  // Left unset here because ParseSize sets both to 0 before it reads a character.
  int32_t width, height;
  if (!ParseSize(size, &width, &height))
    return Fail(kUsageError, "--size wants WxH with sides from 1 to " +
                                 std::to_string(runner::kMaxElementSide) + ", not " + size);
  if (inputs.size() > 1) return Fail(kUsageError, "one MESSAGES file at most (see --help)");
  return RunMessages(width, height, inputs.empty() ? "-" : inputs[0], out);
}
