-- XML DB over the server's xml type: XMLType values (the constructor and
-- the methods the translator maps: getClobVal, getStringVal, extract,
-- existsNode, isSchemaValid), XMLIndex indexes (INDEXTYPE IS XDB.XMLINDEX,
-- sql_ddl.cpp) with USER_XML_INDEXES, and XML schemas registered per owner
-- through DBMS_XMLSCHEMA and read through ALL_XML_SCHEMAS.
--
-- Schema validation is partial: the server has no XML Schema processor, so
-- a document is valid against a registered schema when its root element is
-- one of the schema's global elements and every element name it uses is
-- declared by the schema (types, occurrences and order are not checked).
-- Evolving or deleting a schema registered for binary XML keeps the old
-- copy as a hidden schema until PURGESCHEMA removes it, as XML DB does.

CREATE FUNCTION "SYS"."XMLTYPE"(doc text) RETURNS xml
  LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF doc IS NULL THEN RETURN NULL; END IF;
  RETURN XMLPARSE(DOCUMENT doc);
EXCEPTION WHEN invalid_xml_document OR invalid_xml_content OR invalid_xml_comment
            OR invalid_xml_processing_instruction THEN
  PERFORM oci_sys.raise_ora(31011, 'XML parsing failed');
END $$;
CREATE FUNCTION "SYS"."XMLTYPE"(doc xml) RETURNS xml LANGUAGE sql IMMUTABLE AS 'SELECT doc';
CREATE FUNCTION "SYS"."XMLSEQUENCETYPE"(VARIADIC docs xml[]) RETURNS xml[]
  LANGUAGE sql IMMUTABLE AS 'SELECT docs';
CREATE FUNCTION "SYS"."XDB$STRING_LIST_T"(VARIADIC items text[]) RETURNS text[]
  LANGUAGE sql IMMUTABLE AS 'SELECT items';

-- XMLType.extract(path): the nodes the path selects, as one fragment; NULL
-- when it selects none.
CREATE FUNCTION oci_sys.xml_extract(doc xml, path text) RETURNS xml
  LANGUAGE sql IMMUTABLE AS $$
  SELECT xmlagg(x) FROM unnest(xpath(path, doc)) x
$$;

-- XMLType.existsNode(path): 1 when the path selects a node, else 0.
CREATE FUNCTION oci_sys.xml_exists_node(doc xml, path text) RETURNS integer
  LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN xpath_exists(path, doc) THEN 1 ELSE 0 END
$$;

-- The registered schemas. A hidden row is the old copy of a binary-XML
-- schema that was evolved or deleted.
CREATE TABLE oci_sys.xml_schemas (
  schema_id  text PRIMARY KEY DEFAULT upper(md5(random()::text || clock_timestamp()::text)),
  owner      text NOT NULL,
  schema_url text NOT NULL,
  schema     xml NOT NULL,
  is_local   boolean NOT NULL,
  is_binary  boolean NOT NULL,
  is_hidden  boolean NOT NULL DEFAULT false,
  hier_type  text NOT NULL
);
CREATE UNIQUE INDEX xml_schemas_visible ON oci_sys.xml_schemas (owner, schema_url) WHERE NOT is_hidden;

-- The element names a schema declares (global and local), and its global
-- ones.
CREATE FUNCTION oci_sys.xml_schema_elements(s xml, global_only boolean) RETURNS text[]
  LANGUAGE sql IMMUTABLE AS $$
  SELECT array_agg(x::text)
    FROM unnest(xpath(CASE WHEN global_only THEN '/xs:schema/xs:element/@name'
                           ELSE '//xs:element/@name' END,
                      s, ARRAY[ARRAY['xs', 'http://www.w3.org/2001/XMLSchema']])) x
$$;

-- XMLType.isSchemaValid(url): 1 when the caller sees a schema of that URL
-- (its own, or a global one) and the document uses only elements it
-- declares, its root a global one; else 0.
CREATE FUNCTION oci_sys.xml_is_schema_valid(doc xml, url text) RETURNS integer
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  s xml;
  root text;
  names text[];
BEGIN
  IF doc IS NULL THEN RETURN 0; END IF;
  SELECT x.schema INTO s FROM oci_sys.xml_schemas x
   WHERE x.schema_url = url AND NOT x.is_hidden AND (x.owner = oci_sys.caller() OR NOT x.is_local)
   ORDER BY (x.owner = oci_sys.caller()) DESC LIMIT 1;
  IF s IS NULL THEN RETURN 0; END IF;
  root := (xpath('local-name(/*)', doc))[1]::text;
  IF NOT root = ANY (coalesce(oci_sys.xml_schema_elements(s, true), '{}')) THEN RETURN 0; END IF;
  names := oci_sys.xml_schema_elements(s, false);
  IF EXISTS (SELECT 1 FROM unnest(xpath('//*', doc)) e
              WHERE NOT (xpath('local-name(/*)', e))[1]::text = ANY (coalesce(names, '{}'))) THEN
    RETURN 0;
  END IF;
  RETURN 1;
END $$;

-- Checks a schema document: well formed, its root xs:schema.
CREATE FUNCTION oci_sys.xml_schema_doc(doc text) RETURNS xml
  LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  d xml := "SYS"."XMLTYPE"(doc);
BEGIN
  IF d IS NULL OR NOT xpath_exists('/xs:schema', d,
                                   ARRAY[ARRAY['xs', 'http://www.w3.org/2001/XMLSchema']]) THEN
    PERFORM oci_sys.raise_ora(31000, 'Resource is not an XDB schema document');
  END IF;
  RETURN d;
END $$;

CREATE FUNCTION "SYS"."DBMS_XMLSCHEMA.REGISTER_NODOCID"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 1';
CREATE FUNCTION "SYS"."DBMS_XMLSCHEMA.REGISTER_BINARYXML"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 2';
CREATE FUNCTION "SYS"."DBMS_XMLSCHEMA.REGISTER_NT_AS_IOT"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 4';
CREATE FUNCTION "SYS"."DBMS_XMLSCHEMA.COPYEVOLVE_BINARY_XML"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 1';
CREATE FUNCTION "SYS"."DBMS_XMLSCHEMA.DELETE_RESTRICT"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 1';
CREATE FUNCTION "SYS"."DBMS_XMLSCHEMA.DELETE_INVALIDATE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 2';
CREATE FUNCTION "SYS"."DBMS_XMLSCHEMA.DELETE_CASCADE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 3';
CREATE FUNCTION "SYS"."DBMS_XMLSCHEMA.DELETE_CASCADE_FORCE"() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT 4';

-- registerSchema: the caller's schema of that URL (ORA-31085 when it has
-- one). Types, beans and tables are not generated.
CREATE PROCEDURE "SYS"."DBMS_XMLSCHEMA.REGISTERSCHEMA"(
    "SCHEMAURL" text, "SCHEMADOC" text, "LOCAL" boolean DEFAULT true,
    "GENTYPES" boolean DEFAULT true, "GENBEAN" boolean DEFAULT false,
    "GENTABLES" boolean DEFAULT true, "FORCE" boolean DEFAULT false, "OWNER" text DEFAULT NULL,
    "ENABLEHIERARCHY" integer DEFAULT 2, "OPTIONS" integer DEFAULT 0)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  who text := coalesce(upper("OWNER"), oci_sys.caller());
  d xml := oci_sys.xml_schema_doc("SCHEMADOC");
BEGIN
  IF who IS DISTINCT FROM oci_sys.caller() THEN
    PERFORM oci_sys.raise_ora(31084, 'error while creating table for element');
  END IF;
  IF "SCHEMAURL" IS NULL OR length("SCHEMAURL") > 767 THEN
    PERFORM oci_sys.raise_ora(31000, 'Resource is not an XDB schema document');
  END IF;
  IF EXISTS (SELECT 1 FROM oci_sys.xml_schemas WHERE owner = who AND schema_url = "SCHEMAURL"
                AND NOT is_hidden) THEN
    PERFORM oci_sys.raise_ora(31085, format('schema "%s" already registered', "SCHEMAURL"));
  END IF;
  INSERT INTO oci_sys.xml_schemas (owner, schema_url, schema, is_local, is_binary, hier_type)
  VALUES (who, "SCHEMAURL", d, coalesce("LOCAL", true), coalesce("OPTIONS", 0) & 2 <> 0,
          CASE "ENABLEHIERARCHY" WHEN 1 THEN 'NONE' WHEN 3 THEN 'RESMETADATA' ELSE 'CONTENTS' END);
END $$;

-- The caller's visible schema of a URL, locked; ORA-31000 without one.
CREATE FUNCTION oci_sys.xml_schema_of_caller(url text) RETURNS oci_sys.xml_schemas
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  r oci_sys.xml_schemas;
BEGIN
  SELECT * INTO r FROM oci_sys.xml_schemas
   WHERE owner = oci_sys.caller() AND schema_url = url AND NOT is_hidden FOR UPDATE;
  IF NOT FOUND THEN
    PERFORM oci_sys.raise_ora(31000, format('Resource ''%s'' is not an XDB schema document', url));
  END IF;
  RETURN r;
END $$;

-- copyEvolve: each URL's schema replaced by the new document of the same
-- position; a binary-XML schema keeps its old copy hidden. The transforms
-- (stylesheets for stored documents) have nothing to convert here: no
-- document is stored against a schema.
CREATE PROCEDURE "SYS"."DBMS_XMLSCHEMA.COPYEVOLVE"(
    "SCHEMAURLS" text[], "NEWSCHEMAS" xml[], "TRANSFORMS" xml[] DEFAULT NULL,
    "PRESERVEOLDDOCS" boolean DEFAULT false, "MAPTABNAME" text DEFAULT NULL,
    "GENERATETYPES" boolean DEFAULT true, "FORCE" boolean DEFAULT false,
    "SCHEMAOWNERS" text[] DEFAULT NULL, "PARALLELDEGREE" integer DEFAULT 0,
    "OPTIONS" integer DEFAULT 0)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  r oci_sys.xml_schemas;
  d xml;
BEGIN
  IF cardinality("SCHEMAURLS") IS DISTINCT FROM cardinality("NEWSCHEMAS") THEN
    PERFORM oci_sys.raise_ora(30942, 'XML Schema Evolution error for schema');
  END IF;
  FOR i IN 1 .. coalesce(cardinality("SCHEMAURLS"), 0) LOOP
    r := oci_sys.xml_schema_of_caller("SCHEMAURLS"[i]);
    d := oci_sys.xml_schema_doc(CAST("NEWSCHEMAS"[i] AS text));
    IF r.is_binary OR coalesce("OPTIONS", 0) & 1 <> 0 THEN
      INSERT INTO oci_sys.xml_schemas (owner, schema_url, schema, is_local, is_binary, is_hidden,
                                      hier_type)
      VALUES (r.owner, r.schema_url, r.schema, r.is_local, true, true, r.hier_type);
    END IF;
    UPDATE oci_sys.xml_schemas SET schema = d WHERE schema_id = r.schema_id;
  END LOOP;
END $$;

-- deleteSchema: the caller's schema of that URL goes; a binary-XML one
-- stays as a hidden copy.
CREATE PROCEDURE "SYS"."DBMS_XMLSCHEMA.DELETESCHEMA"("SCHEMAURL" text,
                                                    "DELETE_OPTION" integer DEFAULT 3)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  r oci_sys.xml_schemas := oci_sys.xml_schema_of_caller("SCHEMAURL");
BEGIN
  IF r.is_binary THEN
    UPDATE oci_sys.xml_schemas SET is_hidden = true WHERE schema_id = r.schema_id;
  ELSE
    DELETE FROM oci_sys.xml_schemas WHERE schema_id = r.schema_id;
  END IF;
END $$;

-- purgeSchema: removes the caller's hidden schema of that id.
CREATE PROCEDURE "SYS"."DBMS_XMLSCHEMA.PURGESCHEMA"("SCHEMA_ID" text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  DELETE FROM oci_sys.xml_schemas
   WHERE schema_id = upper("SCHEMA_ID") AND owner = oci_sys.caller() AND is_hidden;
END $$;

CREATE FUNCTION oci_sys.visible_xml_schemas() RETURNS SETOF oci_sys.xml_schemas
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
  SELECT * FROM oci_sys.xml_schemas WHERE owner = oci_sys.caller() OR NOT is_local
$$;

CREATE VIEW "SYS"."ALL_XML_SCHEMAS" AS
  SELECT s.owner AS "OWNER", s.schema_url AS "SCHEMA_URL",
         CASE WHEN s.is_local THEN 'YES' ELSE 'NO' END AS "LOCAL", s.schema AS "SCHEMA",
         NULL::text AS "INT_OBJNAME", s.schema_url AS "QUAL_SCHEMA_URL",
         s.hier_type AS "HIER_TYPE", CASE WHEN s.is_binary THEN 'YES' ELSE 'NO' END AS "BINARY",
         s.schema_id AS "SCHEMA_ID", CASE WHEN s.is_hidden THEN 'YES' ELSE 'NO' END AS "HIDDEN"
    FROM oci_sys.visible_xml_schemas() s;

-- Records an XMLIndex just built by xml_index_create: a GIN index over the
-- words of an xml column's documents, by a caller who may index its table.
CREATE FUNCTION oci_sys.xml_index_note(ind oid, col text)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM oci_sys.record_domain_index(ind, 'gin', 'XDB', 'XMLINDEX', NULL, col);
END $$;

-- CREATE INDEX idx ON tbl(col) INDEXTYPE IS XDB.XMLINDEX: tbl is the table
-- as the translator names it, idx and col Oracle names; the column must be
-- an XMLType column (ORA-29855 otherwise). Runs with the caller's rights.
CREATE FUNCTION oci_sys.xml_index_create(idx text, tbl text, col text)
  RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  rel regclass;
  typ oid;
  ind oid;
BEGIN
  SELECT * INTO rel, typ FROM oci_sys.domain_index_column(tbl, col);
  IF typ IS DISTINCT FROM 'pg_catalog.xml'::regtype THEN
    PERFORM oci_sys.raise_ora(29855, 'error occurred in the execution of ODCIINDEXCREATE routine');
  END IF;
  EXECUTE format('CREATE INDEX %I ON %s USING gin (to_tsvector(''simple''::regconfig, %I::text))',
                 idx, rel, col);
  ind := oci_sys.built_domain_index(idx, rel);
  PERFORM oci_sys.xml_index_note(ind, col);
END $$;

CREATE VIEW "SYS"."USER_XML_INDEXES" AS
  SELECT "INDEX_NAME", "TABLE_OWNER", "TABLE_NAME", 'BINARY'::text AS "TYPE",
         'STRUCTURED'::text AS "INDEX_TYPE", NULL::text AS "PATH_TABLE_NAME",
         NULL::text AS "PARAMETERS", 'NONE'::text AS "ASYNC", 'FALSE'::text AS "STALE",
         NULL::text AS "PEND_TABLE_NAME", NULL::text AS "EX_OR_INCLUDE"
    FROM oci_sys.dict_indexes WHERE own AND "ITYP_NAME" = 'XMLINDEX';
