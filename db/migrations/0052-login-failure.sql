-- Failed admin logins per client address, counted by every instance in one
-- budget: the failures of the address's current run, when the run began and
-- until when the address is refused, in milliseconds since 1970 (0: not
-- refused). Safe to run again.
CREATE TABLE IF NOT EXISTS login_failure (
  address VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  failures INT UNSIGNED NOT NULL,
  run_start_ms BIGINT NOT NULL,
  refused_until_ms BIGINT NOT NULL,
  PRIMARY KEY (address)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;
