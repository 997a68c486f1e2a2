-- article_tag gets the primary key every table of a replicated cluster needs
-- (without one a cluster node applies each change by scanning the table, and
-- concurrent changes of different articles' links lock each other's rows).
-- A pair linked twice is folded to one row first: each row gets a number of
-- its own, every later copy of a pair goes, and the number goes with the
-- key's arrival. Safe to run again at any step.
ALTER TABLE article_tag ADD COLUMN IF NOT EXISTS fold_id BIGINT NOT NULL AUTO_INCREMENT UNIQUE;
DELETE later FROM article_tag later JOIN article_tag first
  ON first.article_id = later.article_id AND first.tag_id = later.tag_id AND first.fold_id < later.fold_id;
ALTER TABLE article_tag DROP COLUMN IF EXISTS fold_id, ADD PRIMARY KEY IF NOT EXISTS (article_id, tag_id),
  DROP INDEX IF EXISTS article_tag_article;
