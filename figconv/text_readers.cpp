/*
 * Turns the text of column tables, gnuplot data, VECT files and the edges of PLY files into a
 * Model of positions and polylines. The row formats go line by line through LineReader, are split
 * into fields and parsed by parseNumber, and PenTrace joins successive points until a break in the
 * data lifts the pen. VECT and the ASCII PLY body are read word by word instead, since their
 * values may be spread over lines in any way. The PLY reader first takes the element layout from
 * the header and then walks the body by it. Bad input ends in an InputError that carries a line
 * number, or 0 where binary data has no lines.
 */
#include "figconv/text_readers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "figconv/failure.h"

namespace figconv {

ParsedNumber parseNumber(std::string_view field) {
  std::string_view digits = field;
  // from_chars reads a minus sign but no plus, so the plus is taken off first: "+1.5" is parsed as
  // "1.5".
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // from_chars would read a second sign after "+" and the word forms of
  // infinity and NaN; a sign must be followed by a digit or a point here.
  if (digits.empty() || digits.starts_with('+')) return {};
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole field must be used up, so "12abc" is not taken as 12. This comes before the range
  // test because from_chars reports the end of the number there too: "1e999x" is refused as text,
  // not as a number too large.
  if (end != digits.data() + digits.size()) return {};
  if (error == std::errc::result_out_of_range) {
    // Below the smallest double it is as good as zero; above, beyond.
    const std::size_t exponent = digits.find_first_of("eE");
    // from_chars gives the same error for too small and too large and leaves value untouched, so
    // the sign of the exponent decides: 1e-400 becomes 0, while 1e400 is reported as not finite.
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < digits.size() && digits[exponent + 1] == '-';
    return tiny ? ParsedNumber{NumberKind::number, 0} : ParsedNumber{NumberKind::notFinite, 0};
  }
  if (error != std::errc{}) return {};
  // from_chars reads "inf" and "nan" without an error, so they are caught only here.
  if (!std::isfinite(value)) return {NumberKind::notFinite, 0};
  return {NumberKind::number, value};
}

namespace {

// The lines of a text, CR LF or LF, with their 1-based numbers.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  // The line is a view into the text, valid as long as the text is. A newline at the very end
  // starts no further line: "a\n" gives one line, and so does "a".
  bool next(std::string_view& line) {
    if (position_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(position_, end - position_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // This passes the end of the text by one when the last line has no newline, which is why
    // position() limits it to the size.
    position_ = end + 1;
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }
  // Where the line after the last one read begins.
  std::size_t position() const { return std::min(position_, text_.size()); }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t number_ = 0;
};

// The carriage return counts as blank so that WordReader, which does not go through LineReader,
// copes with CR LF. The newline is left out because WordReader has to see it to count lines.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool isBlankLine(std::string_view line) {
  for (const char c : line)
    if (!isBlank(c)) return false;
  return true;
}

std::string_view trimmed(std::string_view field) {
  while (!field.empty() && isBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && isBlank(field.back())) field.remove_suffix(1);
  return field;
}

// The fields of a line into `fields`, which is reused from row to row so
// that ten million rows cost no allocation each.
void splitBlankSeparated(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // After trailing blanks start equals i, and no empty field may be added for them.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
}

std::vector<std::string_view> blankSeparated(std::string_view line) {
  std::vector<std::string_view> fields;
  splitBlankSeparated(line, fields);
  return fields;
}

// Comma- or semicolon-separated when the row has either, else blank-separated.
void splitColumns(std::string_view line, std::vector<std::string_view>& fields) {
  // Each row is judged by itself, and a comma wins over a semicolon. With either present, blanks
  // no longer separate: "1 2, 3" has the two fields "1 2" and "3".
  const char separator = line.find(',') != std::string_view::npos   ? ','
                         : line.find(';') != std::string_view::npos ? ';'
                                                                    : '\0';
  if (separator == '\0') return splitBlankSeparated(line, fields);
  fields.clear();
  std::size_t start = 0;
  // Empty fields are kept, unlike in blank-separated rows: "1,,3" has three fields and "1,2,3,"
  // has four. The loop ends by the break, after the piece behind the last separator has been
  // added.
  while (true) {
    const std::size_t end = line.find(separator, start);
    std::string_view field = trimmed(line.substr(start, end == std::string_view::npos ? line.npos : end - start));
    // Quotes are removed only after trimming, or blanks around them would hide them. The size test
    // keeps a lone quote from counting as both the opening and the closing one.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    fields.push_back(field);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// For error messages: a field of 45 characters is shown as its first 40 and "...", so a binary or
// endless line cannot flood the message.
std::string quoted(std::string_view field) {
  constexpr std::size_t shown = 40;
  std::string text = "\"" + std::string(field.substr(0, shown));
  if (field.size() > shown) text += "...";
  return text + "\"";
}

const char* const notFiniteReason = "coordinate is not a finite number";

// The polyline being drawn through successive points; a lift ends it.
class PenTrace {
 public:
  // The trace writes straight into the model, which must outlive it. Between to() and lift()
  // nothing else may add positions or indices, as lift() may take the last ones back.
  explicit PenTrace(Model& model) : model_(model) {}
  void to(Vec3 p) {
    model_.lineIndices.push_back(model_.addPosition(p));
    ++length_;
  }
  // Calling this with no point pending does nothing, so runs of blank lines and the call after the
  // last row need no test by the caller.
  void lift() {
    if (length_ >= 2) {
      model_.endLine();
    } else if (length_ == 1) {
      // A lone point draws nothing.
      model_.lineIndices.pop_back();
      // The position goes together with its index, so a lone point leaves no trace in the model.
      model_.positions.pop_back();
    }
    length_ = 0;
  }

 private:
  Model& model_;
  std::size_t length_ = 0;
};

// x y z from the first three fields, all of which must be numbers.
Vec3 rowPoint(const std::vector<ParsedNumber>& numbers) {
  // There is no size check here; the callers run requireThree on the same row first.
  return {numbers[0].value, numbers[1].value, numbers[2].value};
}

// More than three numbers are accepted, and rowPoint ignores those after the third.
void requireThree(std::size_t found, std::size_t line) {
  if (found < 3) throw InputError(line, "expected three numbers x y z, found " + std::to_string(found));
}

// Room for a point per line, so ten million rows do not pass through
// vectors twice their size.
Model modelSizedFor(std::string_view text) {
  Model model;
  // A line gives at most one point, so the newlines plus one, for a last line without its newline,
  // are enough room for the positions.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  model.positions.reserve(lines);
  model.lineIndices.reserve(lines);
  return model;
}

}  // namespace

// Rows with text, such as column titles, break the polyline like a blank line instead of failing.
// Only rows made up of numbers must have three of them: a title row "x y" passes, "1 2" is an
// error.
Model readColumns(std::string_view text) {
  Model model = modelSizedFor(text);
  PenTrace pen(model);
  LineReader lines(text);
  std::string_view line;
  std::vector<ParsedNumber> numbers;
  std::vector<std::string_view> fields;
  while (lines.next(line)) {
    if (isBlankLine(line)) {
      pen.lift();
      continue;
    }
    splitColumns(line, fields);
    numbers.clear();
    bool allNumbers = true;
    for (const std::string_view field : fields) {
      numbers.push_back(parseNumber(field));
      // This is tested field by field, before the row is known to be numeric, so a nan or inf in
      // any column is an error even when the row also has text.
      if (numbers.back().kind == NumberKind::notFinite) throw InputError(lines.number(), notFiniteReason);
      if (numbers.back().kind == NumberKind::notNumber) allNumbers = false;
    }
    if (!allNumbers) {
      pen.lift();
      continue;
    }
    requireThree(numbers.size(), lines.number());
    pen.to(rowPoint(numbers));
  }
  // The text may end without a blank line, and the last polyline is still open then.
  pen.lift();
  return model;
}

// Makes positions only, no polylines, so blank rows and rows with text are merely skipped. A
// numeric row with a nan or inf in any column is no error here: it keeps its place among the
// points, marked by a NaN x.
Model readColumnPoints(std::string_view text) {
  Model model = modelSizedFor(text);
  LineReader lines(text);
  std::string_view line;
  std::vector<ParsedNumber> numbers;
  std::vector<std::string_view> fields;
  while (lines.next(line)) {
    if (isBlankLine(line)) continue;
    splitColumns(line, fields);
    numbers.clear();
    bool allNumbers = true;
    bool finite = true;
    for (const std::string_view field : fields) {
      numbers.push_back(parseNumber(field));
      if (numbers.back().kind == NumberKind::notFinite) finite = false;
      if (numbers.back().kind == NumberKind::notNumber) allNumbers = false;
    }
    if (!allNumbers) continue;
    requireThree(numbers.size(), lines.number());
    // parseNumber gives 0 as the value of a field that is not finite, so without the NaN the row
    // "1 nan 3" would pass for the point 1 0 3.
    model.addPosition(finite ? rowPoint(numbers) : Vec3{std::nan(""), 0, 0});
  }
  return model;
}

// Stricter than readColumns: a field that is no number is an error, not a break, and only blanks
// separate, so "1,2,3" is a single field and refused.
Model readGnuplot(std::string_view text) {
  Model model = modelSizedFor(text);
  PenTrace pen(model);
  LineReader lines(text);
  std::string_view line;
  std::vector<ParsedNumber> numbers;
  std::vector<std::string_view> fields;
  while (lines.next(line)) {
    // Only the part before the # is read, so "1 2 3 # note" is still a point.
    const std::size_t comment = line.find('#');
    if (comment != std::string_view::npos) {
      // A comment line is no blank line: it neither lifts the pen nor ends a block.
      line = line.substr(0, comment);
      if (isBlankLine(line)) continue;
    }
    // One blank line lifts the pen; a second one starts a new block, whose
    // first point is a move as well.
    if (isBlankLine(line)) {
      pen.lift();
      continue;
    }
    numbers.clear();
    splitBlankSeparated(line, fields);
    for (const std::string_view field : fields) {
      numbers.push_back(parseNumber(field));
      if (numbers.back().kind == NumberKind::notFinite) throw InputError(lines.number(), notFiniteReason);
      if (numbers.back().kind == NumberKind::notNumber)
        throw InputError(lines.number(), "expected a number, found " + quoted(field));
    }
    requireThree(numbers.size(), lines.number());
    pen.to(rowPoint(numbers));
  }
  pen.lift();
  return model;
}

namespace {

// Words of a text separated by white space, # comments skipped, each with
// its line.
class WordReader {
 public:
  explicit WordReader(std::string_view text) : text_(text) {}

  // A # ends a word even without a blank before it: "3#x" gives "3". Skipping a comment stops at
  // its newline, which the next turn of the loop counts; skipping the newline too would put later
  // line numbers off by one.
  std::optional<std::string_view> next() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c == '\n') {
        ++line_;
        ++position_;
      } else if (isBlank(c)) {
        ++position_;
      } else if (c == '#') {
        while (position_ < text_.size() && text_[position_] != '\n') ++position_;
      } else {
        const std::size_t start = position_;
        while (position_ < text_.size() && !isBlank(text_[position_]) && text_[position_] != '\n' &&
               text_[position_] != '#')
          ++position_;
        lastWordLine_ = line_;
        return text_.substr(start, position_ - start);
      }
    }
    return std::nullopt;
  }
  // Right after next() has returned a word this is that word's line, since the newline behind it
  // is not yet consumed.
  std::size_t line() const { return line_; }
  // Where the last word was: the line to name when the text ends too soon.
  std::size_t lastWordLine() const { return lastWordLine_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t line_ = 1;
  std::size_t lastWordLine_ = 1;
};

// The argument what names the missing item in the message and has no effect on the parsing.
double nextNumber(WordReader& words, const char* what) {
  const auto word = words.next();
  if (!word) throw InputError(words.lastWordLine(), std::string("file ends before ") + what);
  const ParsedNumber number = parseNumber(*word);
  if (number.kind == NumberKind::notFinite) throw InputError(words.line(), notFiniteReason);
  if (number.kind == NumberKind::notNumber)
    throw InputError(words.line(), std::string("expected ") + what + ", found " + quoted(*word));
  return number.value;
}

long long nextInteger(WordReader& words, const char* what) {
  const auto word = words.next();
  if (!word) throw InputError(words.lastWordLine(), std::string("file ends before ") + what);
  long long value = 0;
  const auto [end, error] = std::from_chars(word->data(), word->data() + word->size(), value);
  // Integers are strict: "3.0" and "+3" are refused because from_chars stops short of their end,
  // and a number too large for long long is refused by its error code.
  if (error != std::errc{} || end != word->data() + word->size())
    throw InputError(words.line(), std::string("expected ") + what + " (an integer), found " + quoted(*word));
  return value;
}

}  // namespace

// The words come in a fixed order: the keyword, three counts, a vertex count per polyline, a
// colour count per polyline, all the coordinates, and last the colours. Each loop must take
// exactly its share, or every later value is read as something else.
Model readVect(std::string_view text) {
  WordReader words(text);
  const auto keyword = words.next();
  if (!keyword || *keyword != "VECT")
    throw InputError(words.line(), "expected the keyword VECT, found " + (keyword ? quoted(*keyword) : "nothing"));

  const long long polylineCount = nextInteger(words, "the number of polylines");
  const long long vertexCount = nextInteger(words, "the number of vertices");
  const long long colourCount = nextInteger(words, "the number of colours");
  if (polylineCount < 0 || vertexCount < 0 || colourCount < 0)
    throw InputError(words.line(), "negative count in the VECT header");

  // Sizes are checked against what the file holds as they are read, never
  // reserved from the header, so a lying header cannot claim memory.
  std::vector<long long> lengths;
  long long lengthSum = 0;
  for (long long i = 0; i < polylineCount; ++i) {
    const long long length = nextInteger(words, "a polyline's vertex count");
    if (length == 0) throw InputError(words.line(), "a polyline of no vertices");
    // A negative length marks a closed polyline and its magnitude is the number of vertices: 4 and
    // -3 add up to 7.
    lengthSum += length < 0 ? -length : length;
    // Checking inside the loop also bounds the lengths vector: every entry adds at least one, so
    // it never has more entries than the header has vertices.
    if (lengthSum > vertexCount)
      throw InputError(words.line(),
                       "the polylines have more vertices than the header's " + std::to_string(vertexCount));
    lengths.push_back(length);
  }
  // Too many vertices were refused in the loop, so this catches too few.
  if (lengthSum != vertexCount)
    throw InputError(words.line(), "the polylines have " + std::to_string(lengthSum) + " vertices, the header says " +
                                       std::to_string(vertexCount));
  // The colour counts are only added up and compared with the header; the model takes no colours,
  // so they are not kept.
  long long colourSum = 0;
  for (long long i = 0; i < polylineCount; ++i) {
    const long long colours = nextInteger(words, "a polyline's colour count");
    if (colours < 0) throw InputError(words.line(), "negative colour count");
    colourSum += colours;
    if (colourSum > colourCount)
      throw InputError(words.line(),
                       "the polylines have more colours than the header's " + std::to_string(colourCount));
  }
  if (colourSum != colourCount)
    throw InputError(words.line(), "the polylines have " + std::to_string(colourSum) + " colours, the header says " +
                                       std::to_string(colourCount));

  Model model;
  for (const long long signedLength : lengths) {
    const bool closed = signedLength < 0;
    const long long length = closed ? -signedLength : signedLength;
    // Where this polyline begins in lineIndices, needed below to close it.
    const std::size_t first = model.lineIndices.size();
    for (long long i = 0; i < length; ++i) {
      Vec3 p;
      p.x = nextNumber(words, "a vertex coordinate");
      p.y = nextNumber(words, "a vertex coordinate");
      p.z = nextNumber(words, "a vertex coordinate");
      model.lineIndices.push_back(model.addPosition(p));
    }
    if (length == 1) {
      // A single vertex is a dot, which a figure cannot show.
      model.lineIndices.pop_back();
      // Only the index is taken back; the position stays in the model, unlike in PenTrace::lift. A
      // length of -1 ends up here as well, before the closing index would be added.
      continue;
    }
    // The first index is repeated rather than its position: a length of -3 over new positions 0, 1
    // and 2 gives the indices 0 1 2 0.
    if (closed) model.lineIndices.push_back(model.lineIndices[first]);
    model.endLine();
  }
  // The colours, four components each, are read and dropped so that a file cut short or garbled
  // there is still reported.
  for (long long i = 0; i < 4 * colourCount; ++i) nextNumber(words, "a colour component");
  return model;
}

namespace {

enum class PlyType { int8, uint8, int16, uint16, int32, uint32, float32, float64 };

// Each type goes by two names in PLY headers, the C-like one and the one with its size.
std::optional<PlyType> plyType(std::string_view name) {
  if (name == "char" || name == "int8") return PlyType::int8;
  if (name == "uchar" || name == "uint8") return PlyType::uint8;
  if (name == "short" || name == "int16") return PlyType::int16;
  if (name == "ushort" || name == "uint16") return PlyType::uint16;
  if (name == "int" || name == "int32") return PlyType::int32;
  if (name == "uint" || name == "uint32") return PlyType::uint32;
  if (name == "float" || name == "float32") return PlyType::float32;
  if (name == "double" || name == "float64") return PlyType::float64;
  return std::nullopt;
}

std::size_t plySize(PlyType type) {
  switch (type) {
    case PlyType::int8:
    case PlyType::uint8:
      return 1;
    case PlyType::int16:
    case PlyType::uint16:
      return 2;
    case PlyType::int32:
    case PlyType::uint32:
    case PlyType::float32:
      return 4;
    case PlyType::float64:
      return 8;
  }
  return 0;
}

// For a list, type is that of the items and countType that of the length before them; for a single
// value countType has no meaning.
struct PlyProperty {
  std::string name;
  PlyType type = PlyType::float32;
  bool isList = false;
  PlyType countType = PlyType::uint8;
};

// The properties stand in header order, which is the order of each item's values in the body. The
// count is the header's claim and is tested only by reading the items.
struct PlyElement {
  std::string name;
  std::uint64_t count = 0;
  std::vector<PlyProperty> properties;
};

enum class PlyEncoding { ascii, littleEndian, bigEndian };

// Values of the PLY body one at a time, in either encoding.
class PlyBody {
 public:
  // The body is viewed, not copied. ASCII values move only words_ and binary ones only position_,
  // so the two ways of reading never mix.
  PlyBody(std::string_view body, PlyEncoding encoding, std::size_t firstLine)
      : body_(body), encoding_(encoding), words_(body), firstLine_(firstLine) {}

  // A NaN or infinite value is refused unless `anyValue`, which gives it as NaN.
  double value(PlyType type, const std::string& element, bool anyValue = false) {
    // In ASCII the declared type plays no part: the word is parsed as a double, so 300 in a uchar
    // property stays 300.
    if (encoding_ == PlyEncoding::ascii) {
      const auto word = words_.next();
      if (!word)
        throw InputError(firstLine_ + words_.lastWordLine() - 1, "file ends inside the " + element + " element");
      const ParsedNumber number = parseNumber(*word);
      if (number.kind == NumberKind::notFinite) {
        if (anyValue) return std::nan("");
        throw InputError(line(), notFiniteReason);
      }
      if (number.kind == NumberKind::notNumber)
        throw InputError(line(), "expected a number in the " + element + " element, found " + quoted(*word));
      return number.value;
    }
    const std::size_t size = plySize(type);
    // position_ never exceeds the size, as it moves only after this test, so the subtraction
    // cannot wrap around.
    if (body_.size() - position_ < size)
      throw InputError(0, "file ends inside the " + element + " element (binary data cut short)");
    unsigned char bytes[8];
    std::memcpy(bytes, body_.data() + position_, size);
    position_ += size;
    // True when the file's byte order differs from the machine's: a big-endian file on a
    // little-endian machine, or the reverse. Four bytes are then swapped as 0 with 3 and 1 with 2,
    // and a single byte stays as it is.
    const bool swap = (encoding_ == PlyEncoding::bigEndian) == (std::endian::native == std::endian::little);
    if (swap)
      for (std::size_t i = 0; i < size / 2; ++i) std::swap(bytes[i], bytes[size - 1 - i]);
    switch (type) {
      case PlyType::int8:
        // The cast to a signed byte comes first, so that 0xFF gives -1 and not 255.
        return static_cast<double>(static_cast<std::int8_t>(bytes[0]));
      case PlyType::uint8:
        return bytes[0];
      case PlyType::int16:
        return load<std::int16_t>(bytes);
      case PlyType::uint16:
        return load<std::uint16_t>(bytes);
      case PlyType::int32:
        return load<std::int32_t>(bytes);
      case PlyType::uint32:
        return load<std::uint32_t>(bytes);
      case PlyType::float32: {
        const double value = load<float>(bytes);
        // With anyValue a binary value comes back as it was read, infinity included, so callers
        // have to test with isfinite and not for NaN alone.
        if (!std::isfinite(value) && !anyValue) throw InputError(0, notFiniteReason);
        return value;
      }
      case PlyType::float64: {
        const double value = load<double>(bytes);
        if (!std::isfinite(value) && !anyValue) throw InputError(0, notFiniteReason);
        return value;
      }
    }
    return 0;
  }

  std::size_t line() const { return encoding_ == PlyEncoding::ascii ? firstLine_ + words_.line() - 1 : 0; }

 private:
  template <typename T>
  static double load(const unsigned char* bytes) {
    T value;
    // Copying the bytes works at any alignment. T must have the size plySize gives for the type,
    // since only that many bytes were filled.
    std::memcpy(&value, bytes, sizeof value);
    return static_cast<double>(value);
  }

  std::string_view body_;
  PlyEncoding encoding_;
  std::size_t position_ = 0;
  WordReader words_;
  std::size_t firstLine_;
};

long long plyIndex(double value, std::size_t line, const std::string& element) {
  // These tests must precede the cast, which is undefined for a double out of range. The limit is
  // the largest 32-bit unsigned value, and doubles hold all whole numbers up to it exactly. 2.5
  // and -1 are refused.
  if (value != std::floor(value) || value < 0 || value > 4294967295.0)
    throw InputError(line, "a vertex index in the " + element + " element that is no index");
  return static_cast<long long>(value);
}

}  // namespace

// Gives the vertices as positions and each edge as a polyline of two points, or nothing when the
// header declares no edge element. Faces are walked only to learn which vertices they use.
std::optional<Model> readPlyEdges(std::string_view bytes) {
  LineReader lines(bytes);
  std::string_view line;
  if (!lines.next(line) || line != "ply") throw InputError(1, "not a PLY file");
  PlyEncoding encoding = PlyEncoding::ascii;
  std::vector<PlyElement> elements;
  bool ended = false;
  std::size_t bodyStart = 0;
  // Header lines that match none of the branches, such as comments, are passed over.
  while (lines.next(line)) {
    const std::vector<std::string_view> words = blankSeparated(line);
    if (words.empty()) continue;
    if (words[0] == "end_header") {
      ended = true;
      // Where the header parser stands, not the first "end_header" in the
      // file, which may be in a comment.
      bodyStart = lines.position();
      break;
    }
    if (words[0] == "format" && words.size() >= 2) {
      if (words[1] == "ascii")
        encoding = PlyEncoding::ascii;
      else if (words[1] == "binary_little_endian")
        encoding = PlyEncoding::littleEndian;
      else if (words[1] == "binary_big_endian")
        encoding = PlyEncoding::bigEndian;
      else
        throw InputError(lines.number(), "unknown PLY format " + quoted(words[1]));
    } else if (words[0] == "element" && words.size() == 3) {
      PlyElement element;
      element.name = std::string(words[1]);
      // The count is unsigned, so from_chars refuses a minus sign, and also a number beyond 64
      // bits.
      const auto [end, error] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), element.count);
      if (error != std::errc{} || end != words[2].data() + words[2].size())
        throw InputError(lines.number(), "an element count that is no number");
      elements.push_back(element);
    } else if (words[0] == "property") {
      // A property belongs to the element declared last before it.
      if (elements.empty()) throw InputError(lines.number(), "a property before any element");
      PlyProperty property;
      // In "property list uchar int vertex_indices" the third word is the type of the length and
      // the fourth that of the items.
      if (words.size() == 5 && words[1] == "list") {
        const auto countType = plyType(words[2]);
        const auto itemType = plyType(words[3]);
        if (!countType || !itemType) throw InputError(lines.number(), "unknown property type");
        property.isList = true;
        property.countType = *countType;
        property.type = *itemType;
        property.name = std::string(words[4]);
      } else if (words.size() == 3) {
        const auto type = plyType(words[1]);
        if (!type) throw InputError(lines.number(), "unknown property type " + quoted(words[1]));
        property.type = *type;
        property.name = std::string(words[2]);
      } else {
        throw InputError(lines.number(), "a property line that cannot be read");
      }
      elements.back().properties.push_back(property);
    }
  }
  if (!ended) throw InputError(lines.number(), "the PLY header has no end_header");

  // The whole body is walked even without edges: a file cut short is
  // reported here, before the library, which can hang on one.
  bool hasEdges = false;
  // The declaration counts, not the number of edges: an edge element with count 0 still yields a
  // model.
  for (const PlyElement& element : elements) hasEdges = hasEdges || element.name == "edge";

  Model model;
  // Vertices with a coordinate that is not finite, and where they are; they
  // are refused only if an edge or a face uses them.
  std::vector<std::pair<std::uint32_t, std::size_t>> notFinite;
  // One flag per position, added together with it, so both have the same index.
  std::vector<bool> used;
  // The header's reader has stopped at the end_header line, so the body begins on the next one.
  PlyBody body(bytes.substr(bodyStart), encoding, lines.number() + 1);
  // The body has no marks between elements, so those of no interest must be read through as well
  // to reach the ones behind them.
  for (const PlyElement& element : elements) {
    const bool isVertex = element.name == "vertex";
    const bool isEdge = element.name == "edge";
    const bool isFace = element.name == "face";
    // Items without properties take no bytes, so nothing would end a loop
    // over a huge count; only vertices need them.
    if (element.properties.empty()) {
      if (isVertex && element.count > 0) throw InputError(body.line(), "the vertex element has no properties");
      continue;
    }
    for (std::uint64_t item = 0; item < element.count; ++item) {
      Vec3 p;
      // The -1 stands for an end not seen yet; plyIndex never returns it, so the test below can
      // tell an edge that lacks a property.
      long long ends[2] = {-1, -1};
      for (const PlyProperty& property : element.properties) {
        if (property.isList) {
          const double count = body.value(property.countType, element.name);
          if (count < 0 || count != std::floor(count))
            throw InputError(body.line(), "a list length that is no count in the " + element.name + " element");
          const bool corners = isFace && (property.name == "vertex_indices" || property.name == "vertex_index");
          // The length stays a double, so a huge one cannot overflow a conversion; the loop then
          // ends with the error for a file cut short.
          for (double i = 0; i < count; ++i) {
            const double value = body.value(property.type, element.name);
            // An index beyond the vertices is the library's to refuse.
            if (corners && value >= 0 && value < static_cast<double>(used.size()))
              used[static_cast<std::size_t>(value)] = true;
          }
          continue;
        }
        // Vertices may hold values that are not finite in any property, such as normals; only x, y
        // and z are noted for the check at the end.
        const double value = body.value(property.type, element.name, isVertex);
        if (isVertex) {
          const bool coordinate = property.name == "x" || property.name == "y" || property.name == "z";
          // The vertex is not added yet, so its index will be the present number of positions.
          // Comparing with the last entry notes it once even for "nan nan 0".
          if (coordinate && !std::isfinite(value) &&
              (notFinite.empty() || notFinite.back().first != model.positions.size()))
            notFinite.emplace_back(static_cast<std::uint32_t>(model.positions.size()), body.line());
          if (property.name == "x") p.x = value;
          if (property.name == "y") p.y = value;
          if (property.name == "z") p.z = value;
        } else if (isEdge) {
          if (property.name == "vertex1") ends[0] = plyIndex(value, body.line(), element.name);
          if (property.name == "vertex2") ends[1] = plyIndex(value, body.line(), element.name);
        }
      }
      if (isVertex) {
        model.addPosition(p);
        used.push_back(false);
      }
      if (isEdge) {
        for (const long long end : ends) {
          if (end < 0) throw InputError(body.line(), "an edge without vertex1 and vertex2");
          // Only vertices read so far count, so the edge element has to come after the vertex
          // element.
          if (static_cast<std::uint64_t>(end) >= model.positions.size())
            throw InputError(body.line(), "an edge refers to vertex " + std::to_string(end) + " of " +
                                              std::to_string(model.positions.size()));
          model.lineIndices.push_back(static_cast<std::uint32_t>(end));
          used[static_cast<std::size_t>(end)] = true;
        }
        model.endLine();
      }
    }
  }
  // This has to wait for the whole body, as the uses come after the vertices. The message names
  // the line of the vertex, not that of the edge or face.
  for (const auto& [vertex, where] : notFinite)
    if (used[vertex]) throw InputError(where, notFiniteReason);
  // Returning only now means a file without edges has had its body checked just the same.
  if (!hasEdges) return std::nullopt;
  return model;
}

}  // namespace figconv
