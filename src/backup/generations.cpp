/*
 * Turns the tab-separated lines of the notes file into sentences, either as report lines in a
 * RunNotes or printed at once as the answer to a request. During a run, ReadRunNotes loads the
 * whole file again and words only what lies past Read. A request goes from RequestGenerations to
 * AskGenerations, which runs the command interpreter, and its answer then goes line by line to
 * WordAnswer. Both ways load through ReadNotesFile into one static buffer, so a new load
 * overwrites the text that an earlier answer points to.
 */
#include "backup/generations.h"

#include "backup/backup.h"
#include "platform/pc.h"

namespace backup {
namespace {

// The notes file: a run's few lines, or a request's answer (a line an entry).
constexpr std::uint16_t kNotesCapacity = 32768;
std::uint16_t gNotesCells[kNotesCapacity];
char gNotesText[kNotesCapacity];

// The Index-th tab-separated word of Line.
std::string_view NoteWord(std::string_view line, int index) {
  // Each pass drops one word and its tab. A line with too few words gives an empty view, which is
  // how an optional word shows as absent.
  for (int i = 0; i < index; ++i) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

// "12345" as "12,345".
ShortString Grouped(std::string_view digits) {
  ShortString s = Str("");
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is left: for 12345 only at i = 2, with 3
    // left. The test i > 0 keeps 123 from becoming ,123.
    if (i > 0 && (digits.size() - i) % 3 == 0) Append(s, ',');
    Append(s, digits[i]);
  }
  return s;
}

void AddNoteLine(RunNotes& n, const ShortString& line, bool warning) {
  // Further lines are dropped once the list is full, which keeps Count a valid index for both
  // arrays.
  if (n.Count == kMaxNoteLines) return;
  n.Lines[n.Count] = line;
  n.Warning[n.Count++] = warning;
}

// The notes file of this start into gNotesText: its text as code page 437, the file's
// tabs and line ends as themselves (the notes hold no control codes of their own); its
// length (0: none).
std::uint16_t ReadNotesFile() {
  char path[256];
  int length = pc::RunNotesPath(pc::StartIdentity(), path);
  std::uint16_t got = 0;
  if (length == 0 || pc::ReadTextFile(std::string_view(path, static_cast<std::size_t>(length)),
                                      gNotesCells, kNotesCapacity, got) != 0)
    return 0;
  std::uint16_t n = 0;
  for (std::uint16_t i = 0; i < got; ++i) {
    // A return gives no character and any other cell gives one, so n never exceeds got and the
    // text fits its buffer. The special cells are tested before the cast, which would cut them
    // down to a byte.
    std::uint16_t c = gNotesCells[i];
    if (c == pc::kTextReturn) continue;
    gNotesText[n++] = c == pc::kTextTab       ? '\t'
                      : c == pc::kTextLineEnd ? '\n'
                      : c == pc::kNoCharacter ? '?'
                                              : static_cast<char>(c);
  }
  return n;
}

// The first word picks the sentence and the later ones fill it in; a note of an unknown kind adds
// nothing. Kept and pruned generations are plain news, the other kinds are warnings.
void WordNote(RunNotes& n, std::string_view note) {
  std::string_view what = NoteWord(note, 0);
  if (what == "kept") {
    // Nothing is put between word 2 and word 1, so any space there has to come with word 1.
    AddNoteLine(n,
                Concat({"The archive as it was before this run is kept in ", NoteWord(note, 2),
                        NoteWord(note, 1)}),
                false);
  } else if (what == "not-kept") {
    AddNoteLine(n, Concat({"No generation of the archive was kept: ", NoteWord(note, 1)}), true);
  } else if (what == "shrank") {
    AddNoteLine(n,
                Concat({NoteWord(note, 1), " shrank from ", View(Grouped(NoteWord(note, 2))),
                        " to ", View(Grouped(NoteWord(note, 3))),
                        " bytes; the earlier copy is kept in ", NoteWord(note, 4)}),
                true);
  } else if (what == "damaged") {
    // Set apart from the line, so the flag holds even when the list is full and the sentence is
    // dropped.
    n.Rebuilt = true;
    AddNoteLine(n,
                Concat({"The archive was damaged (", NoteWord(note, 1), "); it is set aside as ",
                        NoteWord(note, 2), " and built anew with every group's files"}),
                true);
  } else if (what == "pruned") {
    AddNoteLine(n, Concat({NoteWord(note, 1), " older generations were pruned"}), false);
  } else if (what == "bad-keep") {
    AddNoteLine(
        n, Concat({"KESTROVA_KEEP=", NoteWord(note, 1), " is not understood; nothing was pruned"}),
        true);
  } else if (what == "recovered") {
    AddNoteLine(n,
                Concat({"A restore that was cut off earlier has been ", NoteWord(note, 1), " (",
                        NoteWord(note, 2), ")"}),
                true);
  } else if (what == "low-space") {
    AddNoteLine(n,
                Concat({"The backup disk has ", View(Grouped(NoteWord(note, 1))),
                        " bytes free, less than twice the archive's ",
                        View(Grouped(NoteWord(note, 2))), " bytes"}),
                true);
  }
}

// ---- The requests ---------------------------------------------------------------------

char gLine[4096];

void Say(std::string_view text) { pc::WriteLine(pc::kStdOut, text); }

// "  3  Kestro-20261224-190100.ZIP  2026-12-24 19:01:00  12,345 bytes  4 entries  kept"
void WordAnswer(std::string_view note, bool& ok) {
  // The caller starts ok as true; a check that is not ok, or an error, turns it false, and no
  // later line turns it back. A refusal leaves it alone, so there the result rests on the
  // interpreter's exit status.
  std::string_view what = NoteWord(note, 0);
  if (what == "gen") {
    ShortString line =
        Concat({"  ", NoteWord(note, 1), "  ", NoteWord(note, 2), "  ", NoteWord(note, 3), "  ",
                View(Grouped(NoteWord(note, 4))), " bytes  ", NoteWord(note, 5), " entries"});
    // The separating spaces are added together with the optional word 6, so a line without it does
    // not end in blanks.
    if (!NoteWord(note, 6).empty()) Append(line, View(Concat({"  ", NoteWord(note, 6)})));
    Say(View(line));
  } else if (what == "total") {
    Say(View(Concat({"Total ", View(Grouped(NoteWord(note, 1))), " bytes; ",
                     View(Grouped(NoteWord(note, 2))), " bytes free on the backup disk"})));
  } else if (what == "entry") {
    ShortString line = Concat(
        {NoteWord(note, 1), "  ", View(Grouped(NoteWord(note, 2))), " bytes  ", NoteWord(note, 3)});
    // Only a difference is worth a word: same is left unsaid, other-size is spelt out and other
    // marks are printed as they came.
    std::string_view mark = NoteWord(note, 4);
    if (mark != "same")
      Append(line, View(Concat({"  ", mark == "other-size" ? "other size" : mark})));
    Say(View(line));
  } else if (what == "extra") {
    Say(View(Concat({"Not in the generation, left as it is: ", NoteWord(note, 1)})));
  } else if (what == "check") {
    bool passed = NoteWord(note, 3) == "ok";
    ok = ok && passed;
    Say(View(Concat({NoteWord(note, 2), ": ", passed ? "ok" : NoteWord(note, 4)})));
  } else if (what == "refused") {
    Say(View(Concat({"Refused: ", NoteWord(note, 1), " (", NoteWord(note, 2), ")"})));
  } else if (what == "would") {
    Say(View(Concat({"Would write ", NoteWord(note, 1),
                     NoteWord(note, 2) == "new" ? " (new)" : " (replacing the file there)"})));
  } else if (what == "restored") {
    Say(View(Concat({"Restored ", NoteWord(note, 1), " files; the files they replaced are in ",
                     NoteWord(note, 2)})));
  } else if (what == "recovered") {
    Say(View(Concat({"A restore that was cut off earlier has been ", NoteWord(note, 1), " (",
                     NoteWord(note, 2), ")"})));
  } else if (what == "error") {
    ok = false;
    pc::WriteLine(pc::kStdErr, NoteWord(note, 1));
  }
}

}  // namespace

// Pass the same RunNotes throughout a run, as Read is an offset into the converted text. If the
// first note is "pruned", a tab, "3" and a line end, Read becomes 9 and the next call starts
// there.
void ReadRunNotes(RunNotes& n) {
  std::uint16_t got = ReadNotesFile();
  std::string_view text(gNotesText, got);
  while (n.Read < got) {
    std::size_t end = text.find('\n', n.Read);
    // A last line still without its line end is not worded; Read stays at its start, so a later
    // call can take it whole.
    if (end == std::string_view::npos) break;
    WordNote(n, text.substr(n.Read, end - n.Read));
    n.Read = static_cast<std::uint16_t>(end + 1);
  }
}

void RemoveRunNotes() {
  char path[256];
  int length = pc::RunNotesPath(pc::StartIdentity(), path);
  if (length > 0) pc::DeleteFile(std::string_view(path, static_cast<std::size_t>(length)));
}

bool AskGenerations(std::string_view verb, std::string_view gen, const char* const* patterns,
                    int patternCount, std::string_view& answer, bool& tooLong) {
  answer = {};
  int length = GenerationsRequestLine(verb, gen, patterns, patternCount, gLine, sizeof gLine);
  // A length of 0 is the only sign that the line did not fit; the return below comes before the
  // environment or the notes file is touched.
  tooLong = length == 0;
  if (tooLong) return false;
  // The interpreter gets the same identity that RunNotesPath is given here, which ties its notes
  // to this start.
  pc::SetEnv("KESTROVA_RUN", pc::StartIdentity());
  pc::SetEnv("KESTROVA_PRUNE", "");
  // Notes from before must go first, or they would be read as the answer to this request.
  RemoveRunNotes();
  pc::ChildResult r = pc::ExecCaptured(pc::GetEnv("COMSPEC"),
                                       std::string_view(gLine, static_cast<std::size_t>(length)));
  // The view points into gNotesText, so it outlives the file removed below but not the next
  // ReadNotesFile.
  answer = std::string_view(gNotesText, ReadNotesFile());
  RemoveRunNotes();
  return r.Outcome == pc::ChildOutcome::Exited && r.Status == 0;
}

bool RequestGenerations(Request what, std::string_view gen, const char* const* patterns,
                        int patternCount, bool dryRun) {
  // dryRun matters only for a restore; list and check ignore it.
  std::string_view verb = what == Request::List    ? "list"
                          : what == Request::Check ? "check"
                          : dryRun                 ? "restore-n"
                                                   : "restore";
  std::string_view text;
  bool tooLong = false;
  // With no generation given, a check asks for "0", a list or restore for "-".
  bool succeeded = AskGenerations(verb, gen.empty() ? (what == Request::Check ? "0" : "-") : gen,
                                  patterns, patternCount, text, tooLong);
  // Tested before the empty answer below, because a request that is too long leaves text empty too
  // and would be blamed on the interpreter.
  if (tooLong) {
    pc::WriteLine(pc::kStdErr, "The request is too long for the command interpreter.");
    return false;
  }
  bool ok = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    WordAnswer(text.substr(start, end - start), ok);
    start = end + 1;
  }
  if (text.empty()) {
    // No answer at all: the interpreter could not run, or is not kestrova-cmd.
    pc::WriteLine(
        pc::kStdErr,
        View(Concat({"The command interpreter ", pc::GetEnv("COMSPEC"), " gave no answer."})));
    pc::ShowCapturedOutput(pc::kStdErr);
    return false;
  }
  // ok holds what the answer lines said, succeeded how the interpreter ended; either one can fail
  // alone.
  return ok && succeeded;
}

}  // namespace backup
