-- Uploaded files (article covers), kept in the database so that every
-- instance of the site serves the same ones. A name is made from the file's
-- content and never changes; `bytes` holds the file as uploaded (the request
-- body limit keeps it far below MEDIUMBLOB's 16 MiB).
CREATE TABLE IF NOT EXISTS media (
  name VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  bytes MEDIUMBLOB NOT NULL,
  created_at DATETIME NOT NULL,
  PRIMARY KEY (name)
) ENGINE=InnoDB;
