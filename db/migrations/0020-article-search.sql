-- Full-text search over articles (/search): one index over the three texts a
-- reader may remember. The columns keep the table's case-insensitive
-- collation, so Russian words match in any letter case. Running this again
-- after a failure finishes it: the index is added only when missing.

ALTER TABLE article ADD FULLTEXT INDEX IF NOT EXISTS article_search (title, preview_text, text);
