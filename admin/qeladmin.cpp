// qeladmin: the administrator's command over the library's setup and
// repair entry points. This module holds the program's entry: the command
// table, the options (each command takes only those it uses; any other is
// refused, never ignored), --help on standard output, --version, and the
// dispatch. The commands themselves are admin_repository.cpp (status,
// check, repair) and admin_setup.cpp (install, upgrade, st-geometry,
// uninstall); the session (password, log, progress) admin_session.cpp.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qel_dblayer_version.h"
#include "qeladmin.h"

namespace qeladmin {
namespace {

// One command: its name, what it does, and the option letters it takes.
struct Command {
  const char *name;
  // The returned Exit value becomes the process's exit status, through main.
  int (*run)(Session &);
  // S_parse looks each given letter up here and refuses one that is absent. An H has a second
  // effect: main settles the installation home before such a command runs.
  const char *options;
};

// L stands for --log, which has no letter.
constexpr Command kCommands[] = {
    {"install", cmd_install, "ulcHsqvL"},      {"upgrade", cmd_upgrade, "ulcHsqvL"},
    {"status", cmd_status, "ulcqvL"},          {"check", cmd_check, "ulcqvL"},
    {"repair", cmd_repair, "ulcqvL"},          {"st-geometry", cmd_st_geometry, "ulcHsyqvL"},
    {"uninstall", cmd_uninstall, "ulcHsyqvL"},
};

// The match is exact and case-sensitive; null means an unknown command, which S_parse turns into a
// usage error, so main can dereference the result.
const Command *S_find(const std::string &name) {
  for (const Command &c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// The text is a printf format whose two %s take the release and the default home in that order; a
// literal percent sign added to it must be doubled.
void S_help() {
  std::printf(
      "qeladmin installs, upgrades, checks and repairs the repository of a qeldb instance.\n"
      "\n"
      "Usage:\n"
      "  qeladmin COMMAND [OPTION]...\n"
      "\n"
      "Commands:\n"
      "  install          install the repository; nothing to do when it is current\n"
      "  upgrade          upgrade the repository to release %s; nothing to do when current\n"
      "  status           the stored release, packages, types and system tables against this\n"
      "                   release, and the next step\n"
      "  check            diagnose without changing anything: state tree, duplicate rows,\n"
      "                   version metadata, version constraints, ST_Geometry\n"
      "  repair           repair what check finds, each repair confirmed by its check\n"
      "  st-geometry install|upgrade|remove\n"
      "                   install, upgrade or remove the ST_Geometry type (owner QEL)\n"
      "  uninstall        delete the instance: system tables, packages, sequences\n"
      "\n"
      "Options:\n"
      "  -u, --owner=NAME     repository owner (schema), default \"QEL\"\n"
      "  -l, --login=NAME     user to log on as, default the owner\n"
      "  -c, --connect=ID     connect identifier of the database (a name of the service\n"
      "                       map), default $TWO_TASK, else \"DEFAULT\"\n"
      "  -H, --home=DIR       installation home (install, upgrade, st-geometry, uninstall),\n"
      "                       default $QELHOME, else %s\n"
      "  -s, --service=NAME   instance service name (install, upgrade, st-geometry,\n"
      "                       uninstall), default the home's, else \"vanu_qel\"\n"
      "  -y, --yes            do not ask before removing (uninstall, st-geometry remove)\n"
      "  -q, --quiet          print errors only\n"
      "  -v, --verbose        also print the library's log on standard error (-vv: with\n"
      "                       its trace and statistics lines)\n"
      "      --log=FILE       append the library's log to FILE\n"
      "  -V, --version        print the version, then exit\n"
      "  -?, --help           print this help, then exit\n"
      "An option the command does not use is refused.\n"
      "\n"
      "Environment:\n"
      "  QEL_ADMIN_PASSWORD   password of the login user; without it qeladmin asks on the\n"
      "                       terminal (it never takes a password from the command line)\n"
      "  QELHOME              installation home, when -H is not given\n"
      "  TWO_TASK             connect identifier, when -c is not given\n"
      "  QEL_OCI_SERVICES     the service map: lines \"NAME = host=... port=... dbname=...\"\n"
      "  QEL_ERRLOG           file of the library's log, when --log is not given\n"
      "  QELTMP               temporary folder, default /tmp\n"
      "\n"
      "Exit status:\n"
      "  0  success, nothing to do, or no problem found\n"
      "  1  a problem was found, or the command failed\n"
      "  2  the command line is wrong\n"
      "  3  the database could not be reached, or refused the log-on\n"
      "  4  the repository is not installed\n"
      "  5  the repository is older than this release\n",
      QELDB_VERSION, default_home().c_str());
}

// fmt must hold exactly one %s, for what. Words from the command line go in as what, so a percent
// sign typed by the user is printed, not interpreted. Returns kUsage, letting callers report and
// return in one statement.
int S_usage_error(const char *fmt, const char *what) {
  std::fprintf(stderr, "qeladmin: ");
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, "\nTry \"qeladmin --help\" for more information.\n");
  return kUsage;
}

// Lies outside the range of the option letters, and keeps --help distinct from the '?' that
// getopt_long returns for a bad option.
constexpr int kHelp = 1000;
// getopt_long accepts unambiguous abbreviations, and an exact name wins over a longer one, so
// --log is not taken for --login. The password row exists only to be refused with its own message.
// The zero row ends the table.
constexpr option kLongOptions[] = {{"owner", required_argument, nullptr, 'u'},
                                   {"login", required_argument, nullptr, 'l'},
                                   {"connect", required_argument, nullptr, 'c'},
                                   {"home", required_argument, nullptr, 'H'},
                                   {"service", required_argument, nullptr, 's'},
                                   {"yes", no_argument, nullptr, 'y'},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"verbose", no_argument, nullptr, 'v'},
                                   {"log", required_argument, nullptr, 'L'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {"help", no_argument, nullptr, kHelp},
                                   {"password", required_argument, nullptr, 'p'},
                                   {nullptr, 0, nullptr, 0}};
// The leading + stops getopt_long at each plain word instead of reordering argv; S_parse takes the
// word and goes on, so options may stand before or after the command. A colon marks a letter that
// needs a value.
constexpr char kShortOptions[] = "+u:l:c:H:s:yqvVp:";

// The spelling of an option in messages: "--owner" as given, else "-u".
std::string S_spelling(int letter, const char *given) {
  // With "--owner GIS" the caller's given is the value "GIS", not the option, so the letter form
  // is used.
  if (given && std::strncmp(given, "--", 2) == 0) {
    std::string s = given;
    // Cuts the value off: "--owner=GIS" gives "--owner". Without an equals sign find returns npos
    // and the whole word stays.
    return s.substr(0, s.find('='));
  }
  return std::string("-") + char(letter);
}

// value is null for the options without an argument (y, q, v), whose cases must not read it. A
// repeated option overwrites the earlier value.
void S_take(int letter, const char *value, Options *o) {
  switch (letter) {
    case 'u':
      o->owner = value;
      break;
    case 'l':
      o->login = value;
      break;
    case 'c':
      o->connect = value;
      break;
    case 'H':
      o->home = value;
      break;
    case 's':
      o->service = value;
      break;
    case 'y':
      o->yes = true;
      break;
    case 'q':
      o->verbosity = 0;
      break;
    case 'v':
      // From the default 1, -v gives 2 and a second one 3, where it stays; after -q (0) a single
      // -v also gives 2.
      o->verbosity = o->verbosity < 2 ? 2 : 3;
      break;
    case 'L':
      o->log_path = value;
      break;
  }
}

// getopt's refusal as a sentence.
int S_refused(const char *given) {
  // Tested first, so that -p without a value gets this answer too and not "needs a value".
  if (optopt == 'p')
    return S_usage_error("%s",
                         "the password is not taken from the command line; set "
                         "QEL_ADMIN_PASSWORD or answer the prompt");
  // An unknown long option has no letter, so the word is shown as typed. This must precede the
  // strchr below, which would find a zero in the string's terminator.
  if (optopt == 0) return S_usage_error("unknown option \"%s\"", given);
  std::string spelling = S_spelling(optopt, given);
  if (std::strchr("ulcHsL", optopt))
    return S_usage_error("option \"%s\" needs a value", spelling.c_str());
  return S_usage_error("unknown option \"%s\"", spelling.c_str());
}

// Reads the command line. kOk with the options; -1 when --help or
// --version was answered; else the usage status (reported).
int S_parse(int argc, char **argv, Options *o) {
  // Silences getopt's own messages; S_refused words them instead.
  opterr = 0;
  // Checked only after the loop, because an option may come before the command that decides
  // whether it is allowed.
  std::vector<std::pair<int, std::string>> taken;  // letter and its spelling
  for (;;) {
    int letter = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (letter == -1) {  // a word: the command or its action
      if (optind >= argc) break;
      const char *word = argv[optind++];
      if (o->command.empty())
        o->command = word;
      else if (o->command == "st-geometry" && o->action.empty())
        o->action = word;
      else
        return S_usage_error("unexpected argument \"%s\"", word);
      continue;
    }
    const char *given = argv[optind - 1];
    // "-?" is not in kShortOptions, so it arrives as an error with '?' in optopt; that alone
    // separates it from a really unknown option.
    if (letter == kHelp || (letter == '?' && optopt == '?')) {
      S_help();
      return -1;
    }
    if (letter == '?') return S_refused(given);
    if (letter == 'V') {
      std::printf("qeladmin (qeldb) %s\n", QELDB_VERSION);
      return -1;
    }
    if (letter == 'p') {
      // getopt sets optopt only on errors, and here the option parsed well; S_refused chooses its
      // text by optopt.
      optopt = 'p';
      return S_refused(given);
    }
    taken.emplace_back(letter, S_spelling(letter, given));
    S_take(letter, optarg, o);
  }
  if (o->command.empty()) return S_usage_error("%s", "no command given");
  const Command *c = S_find(o->command);
  if (!c) return S_usage_error("unknown command \"%s\"", o->command.c_str());
  // For "-H /x status", H is not in "ulcqvL", so the run ends with: option "-H" is not used by
  // status.
  for (const auto &[l, spelling] : taken)
    if (!std::strchr(c->options, l)) {
      std::string text = "option \"" + spelling + "\" is not used by " + o->command;
      return S_usage_error("%s", text.c_str());
    }
  if (o->command == "st-geometry" && o->action != "install" && o->action != "upgrade" &&
      o->action != "remove")
    return S_usage_error("%s", "st-geometry needs one of install, upgrade or remove");
  if (o->owner.empty()) return S_usage_error("%s", "the owner must not be empty");
  // Done after the loop, so the default follows -u wherever it stood.
  if (o->login.empty()) o->login = o->owner;
  return kOk;
}

}  // namespace
}  // namespace qeladmin

int main(int argc, char **argv) {
  using namespace qeladmin;
  Options o;
  int rc = S_parse(argc, argv, &o);
  // -1 is no exit status: help or version was printed, which counts as success.
  if (rc == -1) return kOk;
  if (rc != kOk) return rc;
  Session session(o);
  // Comes before start(), so an unusable home is reported before a password is asked for.
  if (std::strchr(S_find(o.command)->options, 'H') && !session.settle_home()) return kProblem;
  if (!session.start()) return kUsage;
  return S_find(o.command)->run(session);
}
