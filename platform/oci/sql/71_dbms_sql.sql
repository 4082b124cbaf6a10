-- DBMS_SQL: the language flags of DBMS_SQL.PARSE as package constants (the
-- package's routines are not provided; statements are run directly).

CREATE FUNCTION "SYS"."DBMS_SQL.V6"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 0';
CREATE FUNCTION "SYS"."DBMS_SQL.NATIVE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 1';
CREATE FUNCTION "SYS"."DBMS_SQL.V7"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 2';
