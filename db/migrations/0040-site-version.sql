-- One counter raised by every admin write in the write's own transaction:
-- each instance over the database reads it to know when its page cache is
-- stale. Safe to run again.
CREATE TABLE IF NOT EXISTS site_version (
  id TINYINT UNSIGNED NOT NULL PRIMARY KEY,
  version BIGINT UNSIGNED NOT NULL
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;
INSERT IGNORE INTO site_version (id, version) VALUES (1, 0);
