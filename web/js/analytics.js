// Page-view counter hook, loaded only when analytics is switched on.
// It queues events locally; a counter served from this host can read the queue.
(function () {
  var queue = (window.velbrookEvents = window.velbrookEvents || []);
  queue.push({ type: "pageview", path: location.pathname, at: Date.now() });
})();
