-- LOCK TABLE ... NOWAIT in SHARE, SHARE ROW EXCLUSIVE or EXCLUSIVE mode.
-- The server's autovacuum holds SHARE UPDATE EXCLUSIVE on a table while it
-- works on it, which these modes conflict with; Oracle has no such background
-- holder, so a NOWAIT request that only the upkeep stands in the way of waits
-- for it to step aside (the server cancels an autovacuum that blocks a waiting
-- lock request after deadlock_timeout). A lock any session holds still refuses
-- the request at once: 55P03, which the client answers as ORA-00054.
CREATE FUNCTION oci_sys.lock_nowait(tables text[], lock_mode text) RETURNS void
  LANGUAGE plpgsql SET lock_timeout = '20s' AS $$
DECLARE
  list text := array_to_string(tables, ', ');
  session_holds boolean;
BEGIN
  IF lock_mode NOT IN ('SHARE', 'SHARE ROW EXCLUSIVE', 'EXCLUSIVE') THEN
    RAISE EXCEPTION 'lock mode %', lock_mode USING ERRCODE = 'invalid_parameter_value';
  END IF;
  BEGIN
    EXECUTE format('LOCK TABLE %s IN %s MODE NOWAIT', list, lock_mode);
    RETURN;
  EXCEPTION WHEN lock_not_available THEN
    NULL;
  END;
  SELECT coalesce(bool_or(a.backend_type IS DISTINCT FROM 'autovacuum worker'), false)
    INTO session_holds
    FROM pg_locks l LEFT JOIN pg_stat_activity a ON a.pid = l.pid
   WHERE l.locktype = 'relation' AND l.granted AND l.pid <> pg_backend_pid()
     AND l.mode <> 'AccessShareLock'
     AND NOT (lock_mode = 'SHARE' AND l.mode IN ('RowShareLock', 'ShareLock'))
     AND l.relation IN (SELECT t::regclass::oid FROM unnest(tables) AS t);
  IF session_holds THEN
    EXECUTE format('LOCK TABLE %s IN %s MODE NOWAIT', list, lock_mode);
  ELSE
    EXECUTE format('LOCK TABLE %s IN %s MODE', list, lock_mode);
  END IF;
END $$;
