-- A project as the third version wrote it: answers without their top results, the history index
-- in place. The test applies these statements one by one to an empty SQLite file.
PRAGMA application_id = 1448366668;
PRAGMA user_version = 3;
CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE keywords (id INTEGER PRIMARY KEY, bytes BLOB NOT NULL UNIQUE, volume_id INTEGER);
CREATE TABLE profiles (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE runs (id INTEGER PRIMARY KEY, started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL, place TEXT NOT NULL, host TEXT NOT NULL, profile_id INTEGER NOT NULL, profile_hash TEXT NOT NULL, questions_planned INTEGER NOT NULL, questions_asked INTEGER NOT NULL, cost_estimate REAL, currency TEXT NOT NULL, country TEXT NOT NULL DEFAULT '', language TEXT NOT NULL DEFAULT '');
CREATE TABLE answers (id INTEGER PRIMARY KEY, keyword_id INTEGER NOT NULL, cell INTEGER NOT NULL, outcome INTEGER NOT NULL, http_status INTEGER NOT NULL, reason BLOB NOT NULL, text BLOB NOT NULL, answered_at INTEGER NOT NULL, profile_id INTEGER NOT NULL, run_id INTEGER NOT NULL);
CREATE TABLE latest (keyword_id INTEGER NOT NULL, cell INTEGER NOT NULL, answer_id INTEGER NOT NULL, PRIMARY KEY (keyword_id, cell)) WITHOUT ROWID;
CREATE TABLE volumes (id INTEGER PRIMARY KEY, keyword_id INTEGER NOT NULL, volume INTEGER NOT NULL, source TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX answers_by_cell ON answers (keyword_id, cell, id);
INSERT INTO meta (name, value) VALUES ('application', 'vantorel');
INSERT INTO meta (name, value) VALUES ('schema', '3');
INSERT INTO keywords (id, bytes, volume_id) VALUES (1, X'7265642073686f6573', NULL);
INSERT INTO profiles (id, name) VALUES (1, 'serpapi-google');
INSERT INTO runs VALUES (1, 1700000000000, 1700000060000, 'window', 'builder', 1, '', 1, 1, NULL, '', '', '');
INSERT INTO answers VALUES (1, 1, 0, 1, 200, X'', X'31323330303030', 1700000001000, 1, 1);
INSERT INTO latest VALUES (1, 0, 1);
