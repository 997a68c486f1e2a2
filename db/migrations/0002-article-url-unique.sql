-- An article's address is unique, as a tag's already is: the admin form
-- reports a taken one, and the key refuses the second of two saves that
-- checked at the same moment. On a site where two articles share a URL
-- (only one of them was ever reachable) this stops with the database's
-- "Duplicate entry" message: change one of the URLs and start again.

ALTER TABLE article ADD UNIQUE KEY IF NOT EXISTS article_url_unique (url);
ALTER TABLE article DROP KEY IF EXISTS article_url;
