// LOBs through the access layer: a 5 MB BLOB written through a temporary
// locator in pieces, stored, and read back in pieces byte for byte; an NCLOB
// of non-Latin text in UTF-16; character amounts of CLOB reads; a read that
// fails is a failure, never the end of the LOB; locator array edge cases.
#include <gtest/gtest.h>

#include <string>

#include "objects_db.h"
#include "qel_status.h"

namespace objectstest {
namespace {

class Lobs : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_sda_init(conn(), &sda_);
    db_execute_ddlsql(conn(), u"DROP TABLE LOBS", 0, DB_EXEC_PLAIN);
    exec(u"CREATE TABLE LOBS (id NUMBER, b BLOB, c CLOB, n NCLOB)");
  }
  void TearDown() override { db_sda_free(&sda_); }

  // Inserts (id, locator) into column `col` of LOBS, bound as dty.
  void insert(int id, const char16_t *col, OCILobLocator *loc, ub2 dty) {
    DB_SDA_DEF ins;
    db_sda_init(conn(), &ins);
    ins.nbind_cols = 2;
    ASSERT_EQ(
        db_sda_prepare_stmt(
            &ins,
            (u"INSERT INTO LOBS (id, " + std::u16string(col) + u") VALUES (:id, :v)").c_str()),
        0);
    ASSERT_EQ(db_sda_bind_by_name(&ins, ":id", &id, sizeof id, SQLT_INT, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_bind_by_name(&ins, ":v", &loc, sizeof loc, dty, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_execute_stmt(&ins, 1, DB_EXEC_COMMIT), 0);
    db_sda_free(&ins);
  }
  // Selects column `col` of row id into a new locator.
  OCILobLocator *select(int id, const char16_t *col, ub2 dty) {
    OCILobLocator *loc = nullptr;
    EXPECT_EQ(db_oci_LOB_alloc_descriptor(conn(), &loc), 0);
    DB_SDA_DEF sel;
    db_sda_init(conn(), &sel);
    sel.nbind_cols = 1;
    sel.ndfn_cols = 1;
    sb2 ind = 0;
    EXPECT_EQ(db_sda_prepare_stmt(
                  &sel, (u"SELECT " + std::u16string(col) + u" FROM LOBS WHERE id = :id").c_str()),
              0);
    EXPECT_EQ(db_sda_bind_by_name(&sel, ":id", &id, sizeof id, SQLT_INT, nullptr, nullptr), 0);
    EXPECT_EQ(db_sda_define_by_pos(&sel, 1, &loc, sizeof loc, dty, &ind, nullptr, nullptr), 0);
    EXPECT_EQ(db_sda_execute_stmt(&sel, 1, DB_EXEC_PLAIN), 0);
    EXPECT_EQ(ind, 0);
    db_sda_free(&sel);
    return loc;
  }
  DB_SDA_DEF sda_{};
};

TEST_F(Lobs, FiveMegabyteBlobWrittenThroughALocatorReadsBackInPieces) {
  std::string blob(5 * 1024 * 1024, '\0');
  uint32_t x = 2463534242u;
  for (char &ch : blob) {  // xorshift: every byte value, no repeating period
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ch = char(x);
  }
  OCILobLocator *tmp = nullptr;
  ASSERT_EQ(db_oci_LOB_alloc_descriptor(conn(), &tmp), 0);
  ASSERT_EQ(db_sda_LOB_create_temp(&sda_, tmp, OCI_TEMP_BLOB), 0);
  const ub4 kChunk = 1000000;
  for (ub4 at = 0; at < blob.size(); at += kChunk) {
    ub4 n = std::min<ub4>(kChunk, ub4(blob.size()) - at), amount = n;
    ASSERT_EQ(
        db_sda_LOB_write(&sda_, tmp, blob.data() + at, n, at + 1, &amount, DB_LOB_COLTYPE_BLOB), 0);
    EXPECT_EQ(amount, n);
  }
  ub4 len = 0;
  ASSERT_EQ(db_oci_LOB_get_length(conn(), tmp, &len), 0);
  EXPECT_EQ(len, blob.size());
  insert(1, u"b", tmp, SQLT_BLOB);
  EXPECT_EQ(db_oci_LOB_free_temp(conn(), tmp), 0);
  EXPECT_EQ(db_oci_LOB_free_descriptor(&tmp), 0);
  EXPECT_EQ(tmp, nullptr);

  OCILobLocator *loc = select(1, u"b", SQLT_BLOB);
  std::string back;
  std::string buf(65536, '\0');
  int rc, pieces = 0;
  oraub8 offset = 1;
  do {
    oraub8 amount = 0;  // everything, piece by piece
    rc = db_sda_LOB_read2(&sda_, loc, buf.data(), buf.size(), offset, &amount, DB_LOB_COLTYPE_BLOB);
    ASSERT_TRUE(rc == 0 || rc == 99) << rc;
    back.append(buf.data(), size_t(amount));
    offset = 2;  // any offset other than 1 asks for the next piece
    ++pieces;
  } while (rc == 99);
  EXPECT_EQ(pieces, 80);  // 5 MB in 64 KB pieces
  EXPECT_TRUE(back == blob) << back.size();
  EXPECT_EQ(db_oci_LOB_free_descriptor(&loc), 0);
}

TEST_F(Lobs, NationalClobOfNonLatinTextRoundTripsInUtf16) {
  std::u16string text = u"Ελληνικά, кириллица, 中文字符, עברית, 𝄞 — ";
  for (int i = 0; i < 6; i++) text += text;  // 64 copies
  OCILobLocator *tmp = nullptr;
  ASSERT_EQ(db_oci_LOB_alloc_descriptor(conn(), &tmp), 0);
  ASSERT_EQ(db_sda_LOB_create_temp(&sda_, tmp, OCI_TEMP_CLOB), 0);
  ub4 amount = ub4(text.size());
  ASSERT_EQ(db_sda_LOB_write(&sda_, tmp, text.data(), ub4(text.size() * 2), 1, &amount,
                             DB_LOB_COLTYPE_NCLOB),
            0);
  EXPECT_EQ(amount, text.size()) << "a write reports characters, only reads turn them into bytes";
  insert(2, u"n", tmp, SQLT_CLOB);
  db_oci_LOB_free_temp(conn(), tmp);
  db_oci_LOB_free_descriptor(&tmp);

  OCILobLocator *loc = select(2, u"n", SQLT_CLOB);
  ub4 len = 0;
  ASSERT_EQ(db_oci_LOB_get_length(conn(), loc, &len), 0);
  EXPECT_EQ(len, text.size());  // UTF-16 units
  std::u16string back(text.size(), u'\0');
  ub4 chars = ub4(text.size());
  ASSERT_EQ(db_sda_LOB_read(&sda_, loc, back.data(), ub4(back.size() * 2), 1, &chars,
                            DB_LOB_COLTYPE_NCLOB),
            0);
  EXPECT_EQ(chars, text.size() * 2);  // bytes
  EXPECT_EQ(back, text);
  // Ten characters of a character LOB come back as twenty bytes.
  char16_t ten[10];
  chars = 10;
  ASSERT_EQ(db_sda_LOB_read(&sda_, loc, ten, sizeof ten, 3, &chars, DB_LOB_COLTYPE_CLOB), 0);
  EXPECT_EQ(chars, 20u);
  EXPECT_EQ(std::u16string(ten, 10), text.substr(2, 10));
  db_oci_LOB_free_descriptor(&loc);
}

TEST_F(Lobs, AFailedReadIsAFailureNotTheEnd) {
  OCILobLocator *never_set = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(conn()->primary_session.envhp, reinterpret_cast<void **>(&never_set),
                               OCI_DTYPE_LOB, 0, nullptr),
            OCI_SUCCESS);
  char buf[16];
  oraub8 amount = 8;
  int rc = db_sda_LOB_read2(&sda_, never_set, buf, sizeof buf, 1, &amount, DB_LOB_COLTYPE_BLOB);
  EXPECT_GT(rc, 0);
  EXPECT_NE(rc, 99);
  EXPECT_EQ(amount, 0u);
  ub4 one = 8;
  EXPECT_GT(db_sda_LOB_read(&sda_, never_set, buf, sizeof buf, 1, &one, DB_LOB_COLTYPE_BLOB), 0);
  OCIDescriptorFree(never_set, OCI_DTYPE_LOB);

  // Locator arrays.
  EXPECT_EQ(db_oci_LOB_free_descriptors(nullptr, 3), 0);
  OCILobLocator **arr = nullptr;
  ASSERT_EQ(db_oci_LOB_alloc_descriptors(conn(), &arr, 3), 0);
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(db_oci_LOB_initialize_descriptors(conn(), arr, 3), 0);
  EXPECT_EQ(db_oci_LOB_initialize_descriptors(conn(), arr, 0), 0);
  ub4 len = 9;
  EXPECT_EQ(db_oci_LOB_get_length(conn(), arr[2], &len), 0);
  EXPECT_EQ(len, 0u);  // marked empty
  EXPECT_EQ(db_oci_LOB_free_descriptors(arr, 3), 0);
  EXPECT_EQ(db_oci_LOB_free_descriptor(nullptr), SE_INVALID_POINTER);
}

}  // namespace
}  // namespace objectstest
