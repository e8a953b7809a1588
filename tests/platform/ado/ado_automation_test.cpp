#include "platform/ado/ado_automation.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/temp_prefix.h"

namespace qov::platform::ado {
namespace {

std::int32_t NumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ComError& error) {
    return error.Number();
  } catch (const AdoError& error) {
    return error.Number();
  }
  ADD_FAILURE() << "no error raised";
  return 0;
}

// A connection to a fresh SQLite database file (the driver creates it).
std::shared_ptr<Dispatch> OpenSqlite(const qov::testing::TempDir& dir) {
  auto connection = std::make_shared<ConnectionObject>(std::make_shared<Connection>());
  connection->Call("Open", {Variant("Driver=SQLite3;Database=" + (dir.Path() / "a.db").string())});
  return connection;
}

TEST(AdoAutomation, DisconnectedRecordset_TakesRowsAndOnlyItTakesThem) {
  Recordset rs;
  rs.AppendField("Nome", adBSTR);
  rs.AppendField("Idade", adInteger);
  rs.OpenDisconnected();
  EXPECT_EQ(NumberOf([&] { rs.AppendField("x", adBSTR); }), kAdoErrObjectOpen);
  EXPECT_EQ(NumberOf([&] { rs.SetValue("Nome", "x"); }), kAdoErrNoCurrentRecord);
  rs.AddNew();
  rs.SetValue("nome", "Ana");
  rs.SetValue("Idade", "30");
  rs.UpdateBatch();
  rs.AddNew();
  rs.MoveFirst();
  auto object = std::make_shared<RecordsetObject>(std::shared_ptr<Recordset>(&rs, [](auto*) {}));
  EXPECT_EQ(object->Get("RecordCount").ToI4(), 2);
  EXPECT_EQ(object->Call("Collect", {"Nome"}).ToString(), "Ana");
  EXPECT_EQ(object->Call("Collect", {std::int32_t{1}}).Type(), VarType::I4);  // by position
  object->Call("MoveNext");
  EXPECT_TRUE(object->Call("Collect", {"Nome"}).IsNull());  // a new row is all NULL
  EXPECT_EQ(NumberOf([&] { object->Call("Collect", {"Outro"}); }), kAdoErrItemNotFound);

  Recordset empty;
  EXPECT_EQ(NumberOf([&] { empty.OpenDisconnected(); }), kAdoErrArgumentsWrong);
}

TEST(AdoAutomation, RecordsetsOfAConnectionCannotBeUpdated) {
  qov::testing::TempDir dir;
  auto connection = OpenSqlite(dir);
  connection->Call("Execute", {"CREATE TABLE t (a INTEGER, b TEXT, c REAL)"});
  connection->Call("Execute", {"INSERT INTO t VALUES (1, 'um', 2.5)"});
  auto rs = connection->Call("Execute", {"SELECT a, b, c FROM t"}).ToObject();
  auto& inner = std::dynamic_pointer_cast<RecordsetObject>(rs)->Inner();
  EXPECT_EQ(NumberOf([&] { inner.AddNew(); }), kAdoErrUpdateNotSupported);
  EXPECT_EQ(NumberOf([&] { inner.SetValue("a", "2"); }), kAdoErrUpdateNotSupported);

  EXPECT_EQ(rs->Call("Collect", {"a"}).ToI4(), 1);
  EXPECT_EQ(rs->Call("Collect", {"c"}).ToDouble(), 2.5);
  auto fields = rs->Get("Fields").ToObject();
  EXPECT_EQ(fields->Get("Count").ToI4(), 3);
  auto field = fields->Call("Item", {"B"}).ToObject();
  EXPECT_EQ(field->Get("Name").ToString(), "b");
  EXPECT_EQ(field->Get("Value").ToString(), "um");
  rs->Call("Close");
  // A field kept past its recordset's close answers "closed", not a stale value.
  EXPECT_EQ(NumberOf([&] { field->Get("Value"); }), kAdoErrObjectClosed);
}

TEST(AdoAutomation, Connection_ErrorsOfAFailedOpenAreReadable) {
  auto connection = std::make_shared<ConnectionObject>(std::make_shared<Connection>());
  EXPECT_NE(NumberOf([&] { connection->Call("Open", {"Driver=No Such Driver;Database=x"}); }), 0);
  EXPECT_EQ(connection->Get("State").ToI4(), adStateClosed);
  auto errors = connection->Get("Errors").ToObject();
  ASSERT_GE(errors->Get("Count").ToI4(), 1);
  auto first = errors->Call("Item", {std::int32_t{0}}).ToObject();
  EXPECT_FALSE(first->Get("Description").ToString().empty());
  EXPECT_EQ(NumberOf([&] { errors->Call("Item", {std::int32_t{99}}); }), kAdoErrItemNotFound);
  EXPECT_EQ(NumberOf([&] { connection->Put("CursorLocation", Variant(std::int32_t{7})); }),
            kAdoErrArgumentsWrong);
}

}  // namespace
}  // namespace qov::platform::ado
