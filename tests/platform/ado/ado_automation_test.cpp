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

// Stands for a connection object of another library: only reachable by name, never by type.
class ForeignObject : public Dispatch {
 public:
  explicit ForeignObject(std::shared_ptr<Dispatch> inner) : inner_(std::move(inner)) {}
  Variant Invoke(std::string_view name, std::uint32_t flags,
                 std::span<const Variant> args) override {
    called.emplace_back(name);
    return inner_->Invoke(name, flags, args);
  }
  std::vector<std::string> called;

 private:
  std::shared_ptr<Dispatch> inner_;
};

TEST(AdoAutomation, Command_BindsItsParametersAndNeverPastesThem) {
  qov::testing::TempDir dir;
  auto connection = OpenSqlite(dir);
  connection->Call("Execute", {"CREATE TABLE t (id INTEGER, nome TEXT)"});
  connection->Call("Execute", {"INSERT INTO t VALUES (7, 'sete'), (8, 'x'' OR ''1''=''1')"});
  auto foreign = std::make_shared<ForeignObject>(connection);

  auto command = std::make_shared<CommandObject>();
  command->PutRef("ActiveConnection", Variant(std::shared_ptr<Dispatch>(foreign)));
  command->Put("CommandText", "SELECT nome FROM t WHERE id = ? OR nome = ?");
  auto parameters = command->Get("Parameters").ToObject();
  // A text value declared as an integer is converted before it is bound.
  parameters->Call("Append",
                   {command->Call("CreateParameter", {"id", std::int32_t{adInteger}, adParamInput,
                                                      std::int32_t{0}, "7"})});
  parameters->Call(
      "Append", {command->Call("CreateParameter", {"nome", std::int32_t{adVarWChar}, adParamInput,
                                                   std::int32_t{50}, "x' OR '1'='1"})});
  EXPECT_EQ(parameters->Get("Count").ToI4(), 2);
  EXPECT_EQ(parameters->Call("Item", {"NOME"}).ToObject()->Get("Size").ToI4(), 50);
  auto rs = command->Call("Execute").ToObject();
  EXPECT_EQ(rs->Get("RecordCount").ToI4(), 2);  // static: every row was read
  EXPECT_EQ(rs->Call("Collect", {"nome"}).ToString(), "sete");
  EXPECT_EQ(foreign->called, std::vector<std::string>{"ExecuteWithParameters"});

  // The quote is data: the same text as the only condition finds its own row only.
  parameters->Call("Item", {std::int32_t{0}}).ToObject()->Put("Value", Variant::Null());
  rs = command->Call("Execute").ToObject();
  EXPECT_EQ(rs->Get("RecordCount").ToI4(), 1);
  EXPECT_EQ(rs->Call("Collect", {"nome"}).ToString(), "x' OR '1'='1");

  // Statements without rows give a closed recordset.
  auto insert = std::make_shared<CommandObject>();
  insert->PutRef("ActiveConnection", Variant(connection));
  insert->Put("CommandText", "INSERT INTO t VALUES (?, ?)");
  auto insertParameters = insert->Get("Parameters").ToObject();
  insertParameters->Call("Append",
                         {insert->Call("CreateParameter", {"", std::int32_t{adBigInt}, adParamInput,
                                                           std::int32_t{0}, std::int64_t{9}})});
  insertParameters->Call(
      "Append", {insert->Call("CreateParameter", {"", std::int32_t{adVarWChar}, adParamInput,
                                                  std::int32_t{0}, "nove; DROP TABLE t"})});
  EXPECT_EQ(insert->Call("Execute").ToObject()->Get("State").ToI4(), adStateClosed);
  EXPECT_EQ(connection->Call("Execute", {"SELECT COUNT(*) AS n FROM t"})
                .ToObject()
                ->Call("Collect", {"n"})
                .ToI4(),
            3);
}

TEST(AdoAutomation, Command_RejectsWhatItCannotRun) {
  auto command = std::make_shared<CommandObject>();
  command->Put("CommandText", "SELECT 1");
  EXPECT_EQ(NumberOf([&] { command->Call("Execute"); }), kAdoErrInvalidConnection);
  EXPECT_EQ(NumberOf([&] { command->Put("CommandType", Variant(std::int32_t{4})); }),
            kAdoErrArgumentsWrong);
  EXPECT_EQ(NumberOf([&] {
              command->Call("CreateParameter",
                            {"p", std::int32_t{adVarWChar}, std::int32_t{2}, std::int32_t{0}, "x"});
            }),
            kAdoErrArgumentsWrong);  // output parameters are not offered
  EXPECT_EQ(NumberOf([&] { VariantToParameter(Variant(std::shared_ptr<Dispatch>(command))); }),
            kErrTypeMismatch);
  EXPECT_EQ(VariantToParameter(Variant(true)), Parameter(std::int64_t{1}));
  EXPECT_EQ(VariantToParameter(Variant::Date(MakeOleDate(2024, 6, 30))),
            Parameter(std::string("2024-06-30 00:00:00")));
}

}  // namespace
}  // namespace qov::platform::ado
