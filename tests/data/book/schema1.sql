-- An estimate book of schema 1 exactly as init made it before the book had
-- an owner of its own, run by the superuser: its tables, functions and
-- triggers (owned by the superuser, note_deletion() executable by PUBLIC),
-- then the grants to the three group roles, which are there already.
CREATE SCHEMA IF NOT EXISTS cinquote;
COMMENT ON SCHEMA cinquote IS 'The estimate book of Cinquote';

CREATE TABLE cinquote.book (
  only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
  schema_version integer NOT NULL
);

CREATE FUNCTION cinquote.new_version() RETURNS bigint LANGUAGE sql VOLATILE
  AS $$ SELECT 1 + floor(random() * 9.2e18)::bigint $$;

CREATE TABLE cinquote.estimate (
  name bytea PRIMARY KEY,
  record bytea NOT NULL,
  version bigint NOT NULL DEFAULT cinquote.new_version(),
  project text NOT NULL DEFAULT '',
  client text NOT NULL DEFAULT '',
  contact text NOT NULL DEFAULT '',
  phone text NOT NULL DEFAULT '',
  estimator text NOT NULL DEFAULT '',
  estimate_date date,
  start_date date,
  completion_date date,
  personnel numeric,
  tape numeric,
  production numeric,
  duplication numeric,
  remote numeric,
  post_production numeric,
  misc numeric,
  total numeric,
  changed_by text NOT NULL DEFAULT session_user,
  changed_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT record_is_4092_bytes CHECK (length(record) = 4092),
  CONSTRAINT name_is_the_records CHECK (name = substring(record FROM 6 FOR least(get_byte(record, 4), 80)))
);
COMMENT ON TABLE cinquote.estimate IS
  'One row per filed estimate: its exact 4092-byte record (the truth), and readable columns made from it';
COMMENT ON COLUMN cinquote.estimate.name IS 'The project name as code page 437 bytes: the key, in byte order';
COMMENT ON COLUMN cinquote.estimate.total IS 'The estimated total, as the printout shows it';

CREATE TABLE cinquote.deleted_estimate (
  name bytea PRIMARY KEY,
  deleted_by text NOT NULL,
  deleted_at timestamptz NOT NULL
);

CREATE TABLE cinquote.rate_card (
  only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
  card bytea NOT NULL,
  version bigint NOT NULL DEFAULT cinquote.new_version(),
  rate_date date,
  changed_by text NOT NULL DEFAULT session_user,
  changed_at timestamptz NOT NULL DEFAULT now()
);
COMMENT ON TABLE cinquote.rate_card IS 'The rate card: the bytes of CQ-RATES.DAT';

CREATE FUNCTION cinquote.stamp() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.version = OLD.version THEN
    NEW.version := cinquote.new_version();
  END IF;
  NEW.changed_by := session_user;
  NEW.changed_at := now();
  RETURN NEW;
END $$;
CREATE TRIGGER stamp BEFORE INSERT OR UPDATE ON cinquote.estimate
  FOR EACH ROW EXECUTE FUNCTION cinquote.stamp();
CREATE TRIGGER stamp BEFORE INSERT OR UPDATE ON cinquote.rate_card
  FOR EACH ROW EXECUTE FUNCTION cinquote.stamp();

CREATE FUNCTION cinquote.note_deletion() RETURNS trigger LANGUAGE plpgsql
  SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    INSERT INTO cinquote.deleted_estimate (name, deleted_by, deleted_at) VALUES (OLD.name, session_user, now())
      ON CONFLICT (name) DO UPDATE SET deleted_by = EXCLUDED.deleted_by, deleted_at = EXCLUDED.deleted_at;
    RETURN OLD;
  END IF;
  DELETE FROM cinquote.deleted_estimate WHERE name = NEW.name;
  RETURN NEW;
END $$;
CREATE TRIGGER note_deletion AFTER INSERT OR DELETE ON cinquote.estimate
  FOR EACH ROW EXECUTE FUNCTION cinquote.note_deletion();

INSERT INTO cinquote.book (schema_version) VALUES (1);

GRANT USAGE ON SCHEMA cinquote TO cinquote_viewer;
GRANT SELECT ON cinquote.book, cinquote.estimate, cinquote.deleted_estimate, cinquote.rate_card TO cinquote_viewer;
GRANT INSERT, UPDATE, DELETE ON cinquote.estimate TO cinquote_producer;
GRANT INSERT, UPDATE ON cinquote.rate_card TO cinquote_ratekeeper;
