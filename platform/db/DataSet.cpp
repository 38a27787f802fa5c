/*
 * Runs SQL statements on a Connection and exposes their rows. A ":NAME" statement is scanned into
 * positional markers, and Bind fills them from Parameters by folded name. The statement then runs
 * inside Run, which turns out-of-memory errors into their own exceptions. DataSet::Open fetches
 * every row into one flat row-major vector, and each Field reads through its owner at the current
 * row rather than keeping a copy. InsertRow first reads the table's column spellings with an empty
 * query, then builds a quoted INSERT with '?' markers.
 */
#include "platform/db/DataSet.h"

#include <sqlite3.h>

#include <new>

#include "platform/db/SqlText.h"
#include "platform/rtl/CaseMapping.h"

namespace kx::platform::db {
namespace {

// Raises when the text of Value (the parameter or column Name) is one that
// C's engine does not hold as it is.
void CheckText(const Connection& C, const UnicodeString& Name, const Variant& Value) {
  // Values whose UnicodeText is null skip the check.
  const UnicodeString* text = VarDeref(Value).UnicodeText();
  if (text == nullptr) return;
  // An empty result means the engine can hold the text; any other result becomes the end of the
  // error message.
  const UnicodeString fault = TextFault(C, *text);
  if (!fault.empty()) throw EDatabaseError(u"the parameter " + Name + u" cannot be passed on: " + fault);
}

// The values of Scanned's markers, in order: references to the parameters'
// values, whose texts and bytes are never copied on their way.
std::vector<Variant> Bind(const Connection& C, const ScannedSql& Scanned, const Parameters& Params) {
  std::vector<Variant> values;
  // There is one entry per marker, so a name used twice is looked up and pushed twice: ":A + :A"
  // gives two values.
  values.reserve(Scanned.Names.size());
  for (const UnicodeString& name : Scanned.Names) {
    const Variant* value = Params.Find(name);
    // A missing value raises before anything reaches the database.
    if (value == nullptr) throw EDatabaseError(u"the parameter " + name + u" has no value");
    CheckText(C, name, *value);
    // These are references into Params, so Params must not change until the statement has run;
    // both callers bind and run within one call.
    values.push_back(Variant::FromVariantRef(*value));
  }
  return values;
}

// Runs the statement Sql of C; a database that ran out of memory raises
// what any other allocation raises (a std::bad_alloc), an ODBC driver's
// with the statement's word and the driver's text.
template <class Op>
auto Run(Connection& C, const UnicodeString& Sql, Op&& Statement) {
  try {
    // The auto return passes Execute's row count through and is void for Open's query.
    return Statement();
  } catch (const EDatabaseError& e) {
    // For "UPDATE t SET ..." the message reads "Out of memory: the UPDATE statement failed (driver
    // text)"; an empty word drops the word and its space.
    if (e.SqlState == u"HY001") {
      const std::u16string word = StatementWord(Sql);
      throw EOutOfMemory(u"Out of memory: the " + (word.empty() ? UnicodeString() : word + u" ") +
                         u"statement failed (" + e.Message + u")");
    }
    // The engine's own message is not kept here, so this matches what a failed allocation raises
    // anywhere else.
    if (C.Engine() == Engine::SQLite && e.NativeError == SQLITE_NOMEM) throw std::bad_alloc();
    throw;
  }
}

}  // namespace

void Parameters::Set(const UnicodeString& Name, const Variant& Value) {
  // Keys are stored upper-cased, so Set("kind") after Set("KIND") replaces the value and keeps the
  // entry's first position.
  UnicodeString key = UpperText(Name);
  for (auto& [name, value] : values_) {
    if (name == key) {
      value = Value;
      return;
    }
  }
  values_.emplace_back(std::move(key), Value);
}

const Variant* Parameters::Find(const UnicodeString& Name) const {
  // This folds the same way as Set, so lookups ignore case.
  const UnicodeString key = UpperText(Name);
  for (const auto& [name, value] : values_)
    if (name == key) return &value;
  return nullptr;
}

const UnicodeString& Field::FieldName() const { return owner_->names_[index_]; }
// Each read goes through the owner, so a Field follows Next and Prior instead of holding a value.
const Variant& Field::Value() const { return owner_->ValueAt(index_); }

UnicodeString Field::AsString() const {
  const Variant& v = Value();
  return v.IsNull() ? UnicodeString() : v.ToString();
}

int32_t Field::AsInteger() const {
  const Variant& v = Value();
  return v.IsNull() ? 0 : v.ToInteger();
}

DataSet::DataSet(Connection& C, UnicodeString Sql) : connection_(C), sql_(std::move(Sql)) {}

void DataSet::SetSQL(const UnicodeString& Sql) {
  // Closing first means rows of the old statement never stay readable under the new text.
  Close();
  sql_ = Sql;
}

void DataSet::Open() {
  // Because Close comes before the query, a failing Open leaves the set closed rather than showing
  // the earlier rows.
  Close();
  const ScannedSql scanned = ScanParameters(sql_);
  Connection::Result result;
  // Bind runs inside the lambda, so its errors also pass through Run, and the bound references
  // live only for this Query call.
  Run(connection_, scanned.Sql,
      [&] { connection_.Query(scanned.Sql, Bind(connection_, scanned, params_), result); });
  // Results are moved in only after the query succeeded.
  names_ = std::move(result.Names);
  values_ = std::move(result.Values);
  rows_ = result.RowCount;
  // With zero rows, row_ == rows_ == 0, so Eof is true at once.
  row_ = 0;
  active_ = true;
}

void DataSet::Close() {
  active_ = false;
  names_.clear();
  values_.clear();
  rows_ = row_ = 0;
}

const Variant& DataSet::ValueAt(size_t Column) const {
  if (!active_) throw EDatabaseError("the data set is not open");
  if (row_ >= rows_) throw EDatabaseError("the data set has no current row");
  // The layout is row-major: with 3 columns, row 2 column 1 is index 2*3+1 = 7. The column was
  // range-checked when the Field was made.
  return values_[row_ * names_.size() + Column];
}

int32_t DataSet::IndexOf(const UnicodeString& Name) const {
  // Both sides are folded, and the loop returns the first match, so among equal names the earliest
  // column wins; -1 means none.
  const UnicodeString key = UpperText(Name);
  for (size_t i = 0; i < names_.size(); ++i)
    if (UpperText(names_[i]) == key) return static_cast<int32_t>(i);
  return -1;
}

Field DataSet::Fields(int32_t Index) const {
  // The check runs against names_, so it works with no rows but raises for any index once the set
  // is closed and names_ is cleared.
  if (Index < 0 || static_cast<size_t>(Index) >= names_.size())
    throw EDatabaseError("field index out of range");
  return Field(*this, static_cast<size_t>(Index));
}

Field DataSet::FieldByName(const UnicodeString& Name) const {
  const int32_t index = IndexOf(Name);
  if (index < 0) throw EDatabaseError(u"field " + Name + u" not found");
  return Field(*this, static_cast<size_t>(index));
}

std::optional<Field> DataSet::FindField(const UnicodeString& Name) const {
  const int32_t index = IndexOf(Name);
  if (index < 0) return std::nullopt;
  return Field(*this, static_cast<size_t>(index));
}

int64_t Command::Execute() {
  // Command has no cached state, so each Execute rescans sql_ and rebinds the current parameters.
  const ScannedSql scanned = ScanParameters(sql_);
  return Run(connection_, scanned.Sql,
             [&] { return connection_.Execute(scanned.Sql, Bind(connection_, scanned, params_)); });
}

void InsertRow(Connection& C, const UnicodeString& Table,
               const std::vector<std::pair<UnicodeString, Variant>>& Values) {
  // The column and marker lists come only from Values, so an empty Values is refused first.
  if (Values.empty()) throw EDatabaseError("a row needs at least one field");
  Connection::Result columns;
  // The condition returns no rows but still delivers the table's column names, which give each
  // field's stored spelling.
  C.Query(u"SELECT * FROM " + Table + u" WHERE 1 = 0", {}, columns);
  const char16_t quote = C.IdentifierQuote();
  UnicodeString names, markers;
  std::vector<Variant> params;
  params.reserve(Values.size());
  for (const auto& [name, value] : Values) {
    const UnicodeString key = UpperText(name);
    const UnicodeString* column = nullptr;
    for (const UnicodeString& c : columns.Names)
      if (UpperText(c) == key) {
        column = &c;
        break;
      }
    if (column == nullptr) throw EDatabaseError(u"field " + name + u" not found");
    // A separator goes before every entry except the first.
    if (!names.empty()) {
      names += u", ";
      markers += u", ";
    }
    // A quote inside a name is doubled: with quote '"', a column a"b is written "a""b".
    names.push_back(quote);
    for (const char16_t c : *column) {
      names.push_back(c);
      if (c == quote) names.push_back(c);
    }
    names.push_back(quote);
    // Plain '?' markers are used because params is built in the same order as the names.
    markers.push_back(u'?');
    CheckText(C, *column, value);
    params.push_back(Variant::FromVariantRef(value));
  }
  // Values {("id",1),("Name","x")} against columns ID and name give INSERT INTO t ("ID", "name")
  // VALUES (?, ?).
  const UnicodeString sql = u"INSERT INTO " + Table + u" (" + names + u") VALUES (" + markers + u")";
  // The count is discarded; only errors, mapped as for other statements, come back.
  Run(C, sql, [&] { C.Execute(sql, params); });
}

}  // namespace kx::platform::db
