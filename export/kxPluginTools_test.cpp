/*
 * Exercises TkxPluginTools by feeding it field, table-cell, table-row and blob inputs, then
 * reading the stored members directly. Each case uses a fresh instance, so every index points at a
 * known entry. A field text has the form name[type,page,four zone items,confidence]=value, and a
 * table cell adds ",row" before the "=". A row text is "row=[page,four zone items,confidence]".
 * Removal leaves inactive slots in place, so the counts still include them. A refused input
 * returns false and sets Message, and Clear empties everything except TableRows.
 */
#include "export/kxPluginTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/rtl/NumberText.h"
#include "platform/rtl/Variant.h"

namespace {

TEST(PluginToolsField, TextFormsAreReadAsDocumented) {
  // One expected parse; the four zone items 10,20,30,40 become the six values {10,20,40,60,30,40},
  // where 40 is 10+30 and 60 is 20+40.
  struct Case {
    std::u16string text, name;
    TVarType type;
    std::u16string value;  // VarToStr of the value
    int32_t page;
    TRelRect zone;
    double confidence;
  };
  // Confidence edge cases: 250 is read as 100, -5 stays -5, 90.0 becomes 90, and 90.5 becomes 0. A
  // bracket holding only a type gives 100, while a bracket that also has a page but no confidence
  // gives 0.
  const Case cases[] = {
      {u"Amount[DOUBLE,2,10,20,30,40,95]=12.5", u"Amount", varDouble, u"12.5", 2,
       {10, 20, 40, 60, 30, 40}, 95},
      {u"Amount[INT]=7", u"Amount", varInteger, u"7", 0, {}, 100},
      {u"Amount[INT,3]=7", u"Amount", varInteger, u"7", 3, {}, 0},  // missing items are 0
      {u" Amount [INT]=7", u"Amount", varInteger, u"7", 0, {}, 100},
      {u"\tAmount\x01[]=x", u"Amount", varOleStr, u"x", 0, {}, 100},  // control characters too
      {u" Amount =7", u" Amount ", varOleStr, u"7", 0, {}, 100},  // no bracket: not trimmed
      {u"no equals sign", u"", varOleStr, u"no equals sign", 0, {}, 100},
      {u"A=b=c", u"A", varOleStr, u"b=c", 0, {}, 100},
      {u"A[,0,0,0,0,0,250]=x", u"A", varOleStr, u"x", 0, {}, 100},
      {u"A[,0,0,0,0,0,-5]=x", u"A", varOleStr, u"x", 0, {}, -5},
      {u"A[,0,0,0,0,0,90.0]=x", u"A", varOleStr, u"x", 0, {}, 90},
      {u"A[,0,0,0,0,0,90.5]=x", u"A", varOleStr, u"x", 0, {}, 0},
      {u"A[NOSUCHTYPE]=x", u"A", varOleStr, u"x", 0, {}, 100},
      {u"A[INT=7", u"A", varOleStr, u"7", 0, {}, 100},  // no "]": empty bracket
  };
  for (const auto& c : cases) {
    // A new instance per case, so Fields holds exactly the one entry this case added.
    TkxPluginTools tools;
    ASSERT_TRUE(tools.AddField(c.text)) << ToUtf8(c.text);
    ASSERT_EQ(tools.Fields.size(), 1u);
    const TkxPluginField& f = tools.Fields[0];
    EXPECT_TRUE(f.Active);
    EXPECT_EQ(f.Name, c.name) << ToUtf8(c.text);
    EXPECT_EQ(f.DataType, c.type) << ToUtf8(c.text);
    EXPECT_EQ(VarToStr(f.Value), c.value) << ToUtf8(c.text);
    EXPECT_EQ(f.Page, c.page) << ToUtf8(c.text);
    EXPECT_EQ(f.Zone, c.zone) << ToUtf8(c.text);
    EXPECT_EQ(f.Confidence, c.confidence) << ToUtf8(c.text);
    // GetFieldName must agree with AddField's name parsing, including the trimming and the
    // no-bracket cases.
    EXPECT_EQ(tools.GetFieldName(c.text), c.name) << ToUtf8(c.text);
  }
}

TEST(PluginToolsField, ValueKeepsItsOwnTypeCodeBesideTheDataType) {
  // The bracket sets DataType to varInteger, yet the stored Variant reports varInt64, so the two
  // type codes are checked separately.
  TkxPluginTools tools;
  ASSERT_TRUE(tools.AddField(u"N[INT]=42"));
  EXPECT_EQ(tools.Fields[0].DataType, varInteger);
  EXPECT_EQ(tools.Fields[0].Value.VarType(), varInt64);
  // The name/value overload gives varOleStr and confidence 100, and the Variant overload takes its
  // type from the value itself.
  ASSERT_TRUE(tools.AddField(u"Plain", u"text"));
  EXPECT_EQ(tools.Fields[1].DataType, varOleStr);
  EXPECT_EQ(tools.Fields[1].Confidence, 100);
  ASSERT_TRUE(tools.AddField(u"B", Variant::FromBoolean(true)));
  EXPECT_EQ(tools.Fields[2].DataType, varBoolean);
}

TEST(PluginToolsField, LookupAndRemovalIgnoreCaseAndKeepSlots) {
  // Two fields whose names differ only in case; each lookup or removal hits the first active
  // match, so removing one exposes the other.
  TkxPluginTools tools;
  tools.AddField(u"Invoice=1");
  tools.AddField(u"invoice=2");
  EXPECT_EQ(tools.GetFieldValueByName(u"INVOICE", u"-"), u"1");
  EXPECT_TRUE(tools.RemoveFieldByName(u"INVOICE"));
  EXPECT_EQ(tools.GetFieldValueByName(u"Invoice", u"-"), u"2");
  // Removal deactivates the slot and clears its name but does not erase it, so GetFieldCount still
  // reports 2.
  EXPECT_EQ(tools.GetFieldCount(), 2);  // the removed slot still counts
  EXPECT_FALSE(tools.Fields[0].Active);
  EXPECT_EQ(tools.Fields[0].Name, u"");
  EXPECT_TRUE(tools.RemoveFieldByName(u"invoice"));
  EXPECT_FALSE(tools.RemoveFieldByName(u"invoice"));
  EXPECT_EQ(tools.GetFieldValueByName(u"invoice", u"-"), u"-");
  // GetFieldValueStr returns the text after the first "=", or the whole text when there is none.
  EXPECT_EQ(tools.GetFieldValueStr(u"a=b=c"), u"b=c");
  EXPECT_EQ(tools.GetFieldValueStr(u"abc"), u"abc");
}

// A column is as long as its highest row, but holds only the cells given.
TEST(PluginToolsTable, HugeRowNumbersStoreOnlyTheirCells) {
  TkxPluginTools tools;
  // Two hundred columns, each given only row 1000000. C0 also gets row 7, so SetRows lists exactly
  // 2 stored rows for C0.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(tools.AddTableField(u"C" + IntToStr(int32_t{i}) + u",1000000=x"));
  ASSERT_TRUE(tools.AddTableField(u"C0,7=y"));
  ASSERT_EQ(tools.Table.size(), 200u);
  // The row count is the highest row plus one: 1000000 + 1.
  EXPECT_EQ(tools.GetTableRowCount(), 1000001);
  const TkxTableRecord& first = tools.Table[0];
  EXPECT_EQ(first.Values.SetRows().size(), 2u);
  EXPECT_EQ(first.Cells.SetRows().size(), 2u);
  // A row that was never set reads as an empty value with confidence 0.
  EXPECT_TRUE(first.Values[999999].IsEmpty());
  EXPECT_EQ(first.Cells[999999].Confidence, 0);
  EXPECT_EQ(VarToStr(first.Values[7]), u"y");
  EXPECT_EQ(VarToStr(first.Values[1000000]), u"x");
}

TEST(PluginToolsTable, CellsGrowColumnsAndTypeThem) {
  TkxPluginTools tools;
  // Row 3 in a new column makes Values and Cells 4 long (rows 0..3). Rows 0..2 stay empty, and a
  // cell with no bracket gets confidence 100.
  ASSERT_TRUE(tools.AddTableField(u"Total,3=17"));
  ASSERT_EQ(tools.Table.size(), 1u);
  EXPECT_EQ(tools.Table[0].Column, u"Total");
  EXPECT_EQ(tools.Table[0].DataType, varOleStr);
  ASSERT_EQ(tools.Table[0].Values.size(), 4u);
  EXPECT_EQ(tools.Table[0].Cells.size(), 4u);
  EXPECT_TRUE(tools.Table[0].Values[0].IsEmpty());
  EXPECT_EQ(tools.Table[0].Cells[3].Confidence, 100);

  ASSERT_TRUE(tools.AddTableField(u"Total[INT],1=5"));
  EXPECT_EQ(tools.Table[0].DataType, varInteger);
  EXPECT_EQ(tools.Table[0].Cells[1].Confidence, 0);  // a bracket always reads seven items

  ASSERT_TRUE(tools.AddTableField(u"Total[NULL],1=6"));  // 0 and 1 never change the type
  EXPECT_EQ(tools.Table[0].DataType, varInteger);
  EXPECT_EQ(VarToStr(tools.Table[0].Values[1]), u"6");  // replaces the earlier cell

  // The same zone arithmetic as for fields: 1,2,3,4 becomes {1,2,4,6,3,4}.
  ASSERT_TRUE(tools.AddTableField(u"Total[INT,2,1,2,3,4,80],0=9"));
  EXPECT_EQ(tools.Table[0].Cells[0].Page, 2);
  EXPECT_EQ(tools.Table[0].Cells[0].Zone, (TRelRect{1, 2, 4, 6, 3, 4}));
  EXPECT_EQ(tools.Table[0].Cells[0].Confidence, 80);

  // " Total " differs from "Total", so a second column is created.
  ASSERT_TRUE(tools.AddTableField(u" Total ,0=x"));  // the column name is not trimmed
  EXPECT_EQ(tools.Table.size(), 2u);
  // On a new column an [EMPTY] type leaves DataType as varNull.
  ASSERT_TRUE(tools.AddTableField(u"New[EMPTY],0=x"));
  EXPECT_EQ(tools.Table[2].DataType, varNull);
}

TEST(PluginToolsTable, RowCountIsTheFirstColumnsLength) {
  TkxPluginTools tools;
  EXPECT_EQ(tools.GetTableRowCount(), 0);
  tools.AddTableField(u"A,0=x");
  tools.AddTableField(u"B,5=y");
  // GetTableRowCount uses only the first column, so B's six rows do not count.
  EXPECT_EQ(tools.GetTableRowCount(), 1);
  EXPECT_EQ(tools.Table[1].Values.size(), 6u);
}

// A row text that is no whole number in range must not land in row 0 and
// overwrite the real cell there, nor grow a column without bound.
TEST(PluginToolsTable, UnusableRowNumbersAreRefused) {
  // Each text is refused because its row is not a whole number from 0 to 1000000, or because it
  // has no row part at all.
  const std::u16string refused[] = {u"A,x=bad",   u"A,-1=bad",     u"A,1.5=bad",
                                    u"A,.=bad",   u"A,1000001=bad", u"A[INT],abc=bad",
                                    u"A[INT]x=bad", u"A,99999999999999999999=bad",
                                    u"A[INT]=bad"};  // no "],": the row text is "NT]"
  for (const auto& text : refused) {
    TkxPluginTools tools;
    ASSERT_TRUE(tools.AddTableField(u"A,0=good"));
    EXPECT_FALSE(tools.AddTableField(text)) << ToUtf8(text);
    EXPECT_NE(tools.Message.find(u"add table field exception ("), std::u16string::npos);
    // A refusal leaves the existing row-0 cell and the column's length untouched.
    EXPECT_EQ(VarToStr(tools.Table[0].Values[0]), u"good") << ToUtf8(text);
    EXPECT_EQ(tools.Table[0].Values.size(), 1u) << ToUtf8(text);
  }
  const std::pair<std::u16string, size_t> accepted[] = {
      {u"A,=v", 0}, {u"A,2.0=v", 2}, {u"A[INT],1000000=5", 1000000}};
  for (const auto& [text, row] : accepted) {
    TkxPluginTools tools;
    EXPECT_TRUE(tools.AddTableField(text)) << ToUtf8(text);
    ASSERT_EQ(tools.Table.size(), 1u);
    EXPECT_EQ(tools.Table[0].Values.size(), row + 1) << ToUtf8(text);
    EXPECT_TRUE(tools.Message.empty());
  }
}

TEST(PluginToolsTable, RowTexts) {
  TkxPluginTools tools;
  // Row 2 grows TableRows to 3 entries, and the zone items are stored the same way as for fields.
  ASSERT_TRUE(tools.AddTableRow(u"2=[1,10,20,30,40,95]"));
  ASSERT_EQ(tools.TableRows.size(), 3u);
  EXPECT_EQ(tools.TableRows[2].Row, 2);
  EXPECT_EQ(tools.TableRows[2].Page, 1);
  EXPECT_EQ(tools.TableRows[2].Zone, (TRelRect{10, 20, 40, 60, 30, 40}));
  EXPECT_EQ(tools.TableRows[2].Confidence, 95);

  // The data after "=" must be in brackets; a bare list is refused with "invalid row data".
  EXPECT_FALSE(tools.AddTableRow(u"2=1,2"));
  EXPECT_EQ(tools.Message, u"add table row exception (invalid row data)");
  EXPECT_FALSE(tools.AddTableRow(u"x=[1]"));
  EXPECT_EQ(tools.Message, u"add table row exception ('x' is not a valid integer value)");
  EXPECT_FALSE(tools.AddTableRow(u"2[1]"));  // no "=": the row number's text is empty
  EXPECT_EQ(tools.Message, u"add table row exception ('' is not a valid integer value)");
  EXPECT_FALSE(tools.AddTableRow(u"-1=[1]"));
  EXPECT_FALSE(tools.AddTableRow(u"1000001=[1]"));
  // None of the refused rows added or changed an entry.
  EXPECT_EQ(tools.TableRows.size(), 3u);
  EXPECT_TRUE(tools.AddTableRow(u"0=[]"));
  // A successful call clears the message left by the earlier failures.
  EXPECT_TRUE(tools.Message.empty());
}

TEST(PluginToolsBlob, AddNameRemoveAndCount) {
  // A five-byte temporary file, so that the size read from disk can be checked.
  const std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                           "/kxPluginTools_blob.bin";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("12345", f);
  fclose(f);

  TkxPluginTools tools;
  EXPECT_FALSE(tools.SetBlobName(u"x", -1));  // no blob at all
  // With empty data, Size is taken from the file on disk: 5 bytes.
  ASSERT_TRUE(tools.AddBlob(ToUtf16(path), RawByteString(), true));
  EXPECT_EQ(tools.Blobs[0].Size, 5);
  ASSERT_TRUE(tools.AddBlob(u"/no/such/file", RawByteString("abc"), u"named", u"pdf", false));
  EXPECT_EQ(tools.Blobs[1].Size, 3);  // the data's length wins
  ASSERT_TRUE(tools.AddBlob(u"/no/such/file", RawByteString(), u"n", false));
  EXPECT_EQ(tools.Blobs[2].Size, 0);  // a missing file is accepted

  tools.Message = u"kept";
  // Index -1 means the last blob; an index past the end returns false.
  EXPECT_TRUE(tools.SetBlobName(u"last", -1));
  EXPECT_EQ(tools.Blobs[2].BlobName, u"last");
  EXPECT_TRUE(tools.SetBlobName(u"first", 0));
  EXPECT_FALSE(tools.SetBlobName(u"none", 3));
  EXPECT_EQ(tools.Message, u"kept");  // SetBlobName leaves Message alone

  // Removal deactivates the slot and clears its file name and data. GetBlobCount still counts it,
  // and out-of-range ids return false.
  EXPECT_TRUE(tools.RemoveBlobById(1));
  EXPECT_FALSE(tools.Blobs[1].Active);
  EXPECT_TRUE(tools.Blobs[1].FileName.empty());
  EXPECT_TRUE(tools.Blobs[1].BlobData.empty());
  EXPECT_FALSE(tools.RemoveBlobById(3));
  EXPECT_FALSE(tools.RemoveBlobById(-1));
  EXPECT_EQ(tools.GetBlobCount(), 3);
  std::remove(path.c_str());
}

TEST(PluginTools, ClearKeepsTableRows) {
  TkxPluginTools tools;
  EXPECT_EQ(tools.Version, "2.2.0");
  tools.AddField(u"a=1");
  tools.AddTableField(u"A,0=x");
  tools.AddTableRow(u"0=[1]");
  tools.AddBlob(u"f", RawByteString("x"), true);
  tools.Title = u"t";
  tools.AppName = u"a";
  tools.Message = u"old";
  // Clear resets the fields, table, blobs, Title, AppName and Message, but TableRows keeps its one
  // entry.
  EXPECT_TRUE(tools.Clear());
  EXPECT_TRUE(tools.Fields.empty());
  EXPECT_TRUE(tools.Table.empty());
  EXPECT_TRUE(tools.Blobs.empty());
  EXPECT_TRUE(tools.Title.empty());
  EXPECT_TRUE(tools.AppName.empty());
  EXPECT_TRUE(tools.Message.empty());
  EXPECT_EQ(tools.TableRows.size(), 1u);
}

}  // namespace
