#include "sage/local/company_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "lib/file.h"
#include "lib/text.h"
#include "sage/local/schema.h"

namespace kitspan {
namespace {

// The first line of every stand-in setup.dta; the number is the format's.
constexpr std::string_view kSignature = "KITSPAN STAND-IN COMPANY 1";
constexpr std::uintmax_t kLargestSetupFile = 64 * 1024;

std::filesystem::path SetupFileOf(const std::string& dataPath) {
  return PathFromUtf8(dataPath) / kSetupFileName;
}

// Values go on one line each: a backslash, a line feed and a carriage
// return are written as \\, \n and \r.
std::string Escape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Undoes Escape. Returns false on an unknown escape or a lone backslash at the end, and plain then
// holds only the part decoded so far.
bool Unescape(std::string_view text, std::string& plain) {
  plain.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      plain += text[i];
      continue;
    }
    // Steps onto the escaped character, so a pair is consumed together: the four characters a\\n
    // become a, a backslash and the letter n, not a line feed.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': plain += '\\'; break;
      case 'n': plain += '\n'; break;
      case 'r': plain += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// The file's lines without their line ends (LF or CR LF).
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line end adds no empty line: "a\n" gives one line, "a\n\nb" three. The views point
  // into the caller's text, which must outlive them.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsOurSignature(std::string_view contents) {
  // Two bytes beyond the signature leave room for CR LF and still expose a longer first line, such
  // as one ending in "COMPANY 12".
  const std::vector<std::string_view> lines = LinesOf(contents.substr(0, kSignature.size() + 2));
  return !lines.empty() && lines.front() == kSignature;
}

}  // namespace

// An empty result means no problem. Only the name is judged here; WriteCompanySetup checks the
// edition and data version itself.
std::string CompanySetupProblem(const CompanySetup& setup) {
  if (const size_t length = CharacterCount(setup.name); length > kLongestCompanyName) {
    return "its name holds " + std::to_string(length) + " characters, but a company name holds " +
           std::to_string(kLongestCompanyName);
  }
  return "";
}

bool IsStandInCompany(const std::string& dataPath) {
  if (!HasSetupFile(dataPath)) return false;
  // Judged by its first line alone: a setup.dta of ours that cannot be read
  // whole is a stand-in company that says why, not a Sage company.
  std::ifstream in(SetupFileOf(dataPath), std::ios::binary);
  std::string start(kSignature.size() + 2, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  // Cut to what was really read. A file that didn't open leaves nothing, which has no first line
  // and so is not ours.
  start.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return IsOurSignature(start);
}

Result<CompanySetup> ReadCompanySetup(const std::string& dataPath) {
  const std::filesystem::path file = SetupFileOf(dataPath);
  const std::string fileName = Utf8OfPath(file);
  if (!HasSetupFile(dataPath))
    return Status::Error("There is no company in \"" + dataPath + "\": " + fileName +
                         " is missing");
  const Result<std::string> contents = ReadWholeFile(file, kLargestSetupFile);
  if (!contents.ok()) return contents.status();
  if (!IsOurSignature(*contents)) {
    return Status::Error(fileName + " belongs to a Sage company, not to a stand-in company");
  }
  const auto damaged = [&](const std::string& why) {
    return Status::Error(fileName + " is damaged: " + why);
  };

  CompanySetup setup;
  // One flag per required key, in the order of names below. A repeated key is accepted and its
  // last value wins.
  bool seen[3] = {false, false, false};
  const std::vector<std::string_view> lines = LinesOf(*contents);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    // Splits at the first "=" only, since Escape leaves that sign alone: "name=A=B" gives the name
    // "A=B".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return damaged("line " + std::to_string(i + 1) + " has no \"=\"");
    const std::string_view key = line.substr(0, equals);
    std::string value;
    if (!Unescape(line.substr(equals + 1), value)) {
      return damaged("line " + std::to_string(i + 1) + " has a broken escape");
    }
    if (key == "name") {
      setup.name = value;
      seen[0] = true;
    } else if (key == "data_version") {
      double number = 0;
      if (!standin::ParseNumberText(value, number) || number != static_cast<int>(number) ||
          number < 1 || number > 999) {
        return damaged("the data version \"" + value + "\" is not a whole number from 1 to 999");
      }
      setup.dataVersion = static_cast<int>(number);
      seen[1] = true;
    } else if (key == "edition") {
      if (value != kEditionSage50 && value != kEditionInstant) {
        return damaged("the edition \"" + value + "\" is neither \"" + kEditionSage50 +
                       "\" nor \"" + kEditionInstant + "\"");
      }
      setup.edition = value;
      seen[2] = true;
    }
    // Other keys are left for later versions of the format.
  }
  const char* names[3] = {"name", "data_version", "edition"};
  for (int i = 0; i < 3; ++i) {
    // Only the line's presence counts, so "name=" passes with an empty name.
    if (!seen[i]) return damaged(std::string("the ") + names[i] + " line is missing");
  }
  return setup;
}

Result<std::optional<CompanySetup>> ReadStandInSetup(const std::string& dataPath) {
  if (!IsStandInCompany(dataPath)) return std::optional<CompanySetup>();
  Result<CompanySetup> setup = ReadCompanySetup(dataPath);
  if (!setup.ok()) return setup.status();
  return std::optional<CompanySetup>(std::move(setup).value());
}

// Either the folder or the database file being unwritable is enough.
bool IsReadOnlyCompany(const std::string& dataPath) {
  const std::filesystem::path folder = PathFromUtf8(dataPath);
  return !IsWritable(folder) || !IsWritable(folder / kCompanyDatabaseName);
}

Status WriteCompanySetup(const std::string& dataPath, const CompanySetup& setup) {
  if (setup.edition != kEditionSage50 && setup.edition != kEditionInstant) {
    return Status::Error("The edition \"" + setup.edition + "\" is neither \"" + kEditionSage50 +
                         "\" nor \"" + kEditionInstant + "\"");
  }
  if (setup.dataVersion < 1 || setup.dataVersion > 999) {
    return Status::Error("The data version " + std::to_string(setup.dataVersion) +
                         " is not a whole number from 1 to 999");
  }
  if (const std::string problem = CompanySetupProblem(setup); !problem.empty())
    return Status::Error("The company cannot be set up: " + problem);
  std::string contents(kSignature);
  // Each field brings its own leading line feed because the signature has none.
  contents += "\nname=" + Escape(setup.name);
  contents += "\ndata_version=" + std::to_string(setup.dataVersion);
  contents += "\nedition=" + Escape(setup.edition) + "\n";
  return WriteFileAtomically(SetupFileOf(dataPath), contents);
}

}  // namespace kitspan
