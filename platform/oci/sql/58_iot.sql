-- Index-organized tables: the server keeps them as ordinary tables with their
-- primary key. CREATE TABLE ... ORGANIZATION INDEX records the table here,
-- and the dictionary (61_dict_tables.sql) reports it with IOT_TYPE 'IOT'.
-- A row names the relation and its name at creation, so a table created
-- later under a reused oid is not taken for one (a rename ends the mark,
-- as moving the rows into a new table does in Oracle).

CREATE TABLE oci_sys.iot_relations (
  relid oid PRIMARY KEY,
  name text NOT NULL
);
GRANT SELECT, INSERT, UPDATE ON oci_sys.iot_relations TO PUBLIC;
