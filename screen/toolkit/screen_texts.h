// The texts that the screens show, in code page 437 (82h is 'é', 85h 'à', B3h the frame's
// vertical line), each exactly as it stands on the screen: the French of the programs and the
// English of the memo editor and viewer. Every screen takes its texts from here.
#pragma once

#include <string_view>

namespace screen::texts {

// The catalogue's screens.
inline constexpr std::string_view kScanTitle = "lecture des fichiers presents";
inline constexpr std::string_view kActiveFile = "FICHIER ACTIF :";

// The warning of purge.
inline constexpr std::string_view kPurgeTitle = "Attention !!!";
inline constexpr std::string_view kPurgeWarning =
    "Cette operation va effacer tous les fichiers et sous repertoires de";
inline constexpr std::string_view kPurgeQuestion = "Continuer O/N ?";

// The status row of the list and of the form.
inline constexpr std::string_view kDeletedMark = "Effac\x82";
inline constexpr std::string_view kListDeletedMark = "Effac\x82  ";
inline constexpr std::string_view kNoMark = "        ";
inline constexpr std::string_view kListLabel = "Liste              ";
inline constexpr std::string_view kFormRecord = "Mise \x85 Jour ";
inline constexpr std::string_view kListRecord = "Affiche ";
inline constexpr std::string_view kHelpHint =
    "\xb3"
    "F1-Aide"
    "\xb3";

// The form's fields and questions.
inline constexpr std::string_view kNoMemo = "---memo---";
inline constexpr std::string_view kMemo = "---MEMO---";
inline constexpr std::string_view kEditMemoQuestion = "  Edit ? ";
// Beside the question, when the table has no memo file to read its memos from.
inline constexpr std::string_view kNoMemoFile = "No memo file";
// Beside the question, when the memo of a FoxPro table (its memos in an .FPT file) is asked for.
inline constexpr std::string_view kReadOnlyFptMemo = "Read only: .FPT memo";
inline constexpr std::string_view kRecordChanged = "enregitrement modifi\x82!";
inline constexpr std::string_view kSaveQuestion = "Sauve avant sortie? ";
inline constexpr std::string_view kReadOnlyTooManyLines = "Read only: too many lines";
inline constexpr std::string_view kReadOnlyAltered = "Read only: editing alters it";
// Beside the question, when the memo of a table whose text is not code page 437 is asked for.
inline constexpr std::string_view kReadOnlyCodePage = "Read only: the table's code page is not 437";
// On the status line of the form, before why, when a text typed in a field of such a table has
// no form in its code page (a character it lacks) or does not fit the field in it.
inline constexpr std::string_view kNotInCodePage = "Not stored: ";
inline constexpr std::string_view kTooLongInCodePage = "too long in the table's code page";
// A null value (a Visual FoxPro nullable field whose null bit is set) in the list and the form, as
// FoxPro spells it.
inline constexpr std::string_view kNullValue = ".NULL.";
// At the end of a form row whose field is of a kind that is not edited here, when a key is typed.
inline constexpr std::string_view kReadOnlyField = "Read only";

// The key help (F1) of the list and of the form.
inline constexpr std::string_view kHelpHeading = "Les commandes suivantes sont disponibles:";
inline constexpr std::string_view kListHelpCursor = "Touches de curseur - PgUp, PgDn, Up, Down,";
inline constexpr std::string_view kListHelp[] = {
    "                 Droite, Gauche", "Champ suivant   - Tab", "Champ preced    - Shift-Tab",
    "Debut enregistr - Home",          "Fin   enregistr - Fin", "Debut  fichier  - Ctrl-Home",
    "Fin de fichier  - Ctrl-Fin",      "Edite enregistr - F2",  "Chercher texte  - F3, Ctrl-F",
    "Quitter         - F10, Echap"};
// The list's search, on its status row: the prompt, and the answer when no record shows the text.
inline constexpr std::string_view kSearchPrompt = "Chercher: ";
inline constexpr std::string_view kSearchNotFound = "Introuvable";
inline constexpr std::string_view kFormHelp[] = {
    "Touches de curseur  - Up, Down, PgUp, PgDn", "ligne suivante      - Return, Tab",
    "Quitter             - F10", "Quitter-sans sauver - Escape", "Effacer/non effacer - F9"};

// The status row of the memo editor and viewer.
inline constexpr std::string_view kInsertMode = "[Ins]";
inline constexpr std::string_view kOverwriteMode = "[OvL]";
inline constexpr std::string_view kColumnLabel = "Col: ";
inline constexpr std::string_view kLineLabel = "Line: ";
inline constexpr std::string_view kViewerKeys = " F10 to Quit    ESC to Abort";

}  // namespace screen::texts
