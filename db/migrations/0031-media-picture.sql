-- Uploaded covers and the smaller copies made from them. Each copy is a row of
-- `media` of its own, named after the original ("<stem>-960.webp" beside
-- "<stem>.jpg"); this table records, per original, its size as displayed and
-- the widths made, so a page can offer every copy with the right dimensions
-- without reading any file.
CREATE TABLE IF NOT EXISTS media_picture (
  name VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  width INT NOT NULL,
  height INT NOT NULL,
  widths VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL DEFAULT '',
  PRIMARY KEY (name)
) ENGINE=InnoDB;
