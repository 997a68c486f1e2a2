// Live metrics in the admin area: polls the page's own address for the
// latest sample (Accept: application/json) once on load and then 2800 ms
// after each answer (the server samples every 3 s), and charts about the
// last 50 points of each figure against clock time.
(function () {
  "use strict";

  var POLL_DELAY_MS = 2800;
  var MAX_POINTS = 50;
  var SAMPLE_MS = 3000;
  var WINDOW_MS = (MAX_POINTS - 1) * SAMPLE_MS;
  var GRID_LINES = 4;
  var TICK_MS = 30000;

  var css = getComputedStyle(document.documentElement);
  function color(name) { return css.getPropertyValue(name).trim(); }

  // Russian figures: a decimal comma and Russian unit names. `digits` is
  // one decimal for the current figures; the axes pass what their step needs.
  function decimal(n, digits) { return n.toFixed(digits).replace(".", ","); }
  var BYTE_UNITS = ["Б", "КБ", "МБ", "ГБ", "ТБ", "ПБ"];
  function byteUnit(n) {
    var i = 0;
    while (n >= 1024 && i < BYTE_UNITS.length - 1) { n /= 1024; i++; }
    return i;
  }
  function formatBytes(n, digits, unit) {
    var i = unit === undefined ? byteUnit(n) : unit;
    return decimal(n / Math.pow(1024, i), digits === undefined ? 1 : digits) + " " + BYTE_UNITS[i];
  }
  function formatPercent(n, digits) { return decimal(n, digits === undefined ? 1 : digits) + " %"; }
  function formatMs(n, digits) { return decimal(n, digits === undefined ? 1 : digits) + " мс"; }
  function formatCount(n) { return String(Math.round(n)); }
  // Decimals that show every gridline of this step exactly (at most three).
  function stepDigits(step) {
    var digits = 0;
    while (digits < 3 && Math.abs(step * Math.pow(10, digits) - Math.round(step * Math.pow(10, digits))) > 1e-6) digits++;
    return digits;
  }
  function formatClock(ms) {
    return new Date(ms).toLocaleTimeString("ru-RU", { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  }

  // A round step between gridlines (1, 2, 2.5 or 5 times a power of ten)
  // such that GRID_LINES of them reach `max`.
  function niceStep(max) {
    if (!(max > 0)) return 0.25;
    var share = max / GRID_LINES;
    var power = Math.pow(10, Math.floor(Math.log10(share)));
    var factors = [1, 2, 2.5, 5, 10];
    for (var i = 0; i < factors.length; i++) {
      if (factors[i] * power >= share) return factors[i] * power;
    }
    return 10 * power;
  }
  function plainAxis(max) {
    var step = niceStep(max);
    return { step: step, label: function (v, format) { return format(v, stepDigits(step)); } };
  }
  // Byte axes are round in the unit they are shown in.
  function byteAxis(max) {
    var unit = byteUnit(max);
    var scale = Math.pow(1024, unit);
    var step = niceStep(max / scale);
    return { step: step * scale, label: function (v) { return formatBytes(v, stepDigits(step), unit); } };
  }
  // Count axes keep whole numbers on every gridline.
  function countAxis(max) {
    var step = Math.max(1, Math.ceil(niceStep(max)));
    return { step: step, label: function (v) { return formatCount(v); } };
  }

  var SWATCHES = ["--chart-1", "--chart-2", "--chart-3"];

  // One canvas with its own scale; `box` is a .metrics-chart whose
  // data-series names its lines, separated by "|".
  function Chart(box, format, axis) {
    this.canvas = box.querySelector("canvas");
    this.format = format;
    this.axis = axis || plainAxis;
    this.labels = box.getAttribute("data-series").split("|");
    this.points = this.labels.map(function () { return []; });
    var figures = box.querySelector(".figures");
    this.values = this.labels.map(function (text, i) {
      var figure = document.createElement("span");
      figure.className = "figure";
      var swatch = document.createElement("span");
      swatch.className = "figure__swatch figure__swatch--" + (i + 1);
      var label = document.createElement("span");
      label.className = "figure__label";
      label.textContent = text;
      var value = document.createElement("span");
      value.className = "value";
      value.textContent = "–";
      figure.appendChild(swatch);
      figure.appendChild(label);
      figure.appendChild(value);
      figures.appendChild(figure);
      return value;
    });
  }

  Chart.prototype.push = function (time, values) {
    for (var i = 0; i < values.length; i++) {
      var list = this.points[i];
      list.push({ t: time, v: values[i] });
      if (list.length > MAX_POINTS) list.shift();
      this.values[i].textContent = this.format(values[i]);
    }
  };

  Chart.prototype.draw = function (now) {
    var canvas = this.canvas;
    var ratio = window.devicePixelRatio || 1;
    var width = canvas.clientWidth;
    var height = canvas.clientHeight;
    if (width === 0 || height === 0) return;
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    var ctx = canvas.getContext("2d");
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);

    var max = 0;
    this.points.forEach(function (list) {
      list.forEach(function (p) { if (p.v > max) max = p.v; });
    });
    var axis = this.axis(max);
    var top = axis.step * GRID_LINES;
    var format = this.format;
    function label(v) { return axis.label(v, format); }

    ctx.font = "11px system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif";
    var labelWidth = Math.max(ctx.measureText(label(top)).width, 24) + 8;
    var left = labelWidth, right = width - 4, upper = 8, lower = height - 22;
    var plotHeight = lower - upper;
    var muted = color("--ink-2");

    // Value axis.
    ctx.strokeStyle = color("--chart-grid");
    ctx.fillStyle = muted;
    ctx.lineWidth = 1;
    ctx.textAlign = "right";
    ctx.textBaseline = "middle";
    for (var g = 0; g <= GRID_LINES; g++) {
      var y = Math.round(upper + plotHeight * g / GRID_LINES) + 0.5;
      ctx.beginPath();
      ctx.moveTo(left, y);
      ctx.lineTo(right, y);
      ctx.stroke();
      ctx.fillText(label(axis.step * (GRID_LINES - g)), left - 6, y);
    }

    // Time axis: the last WINDOW_MS up to now, a tick on every round half minute.
    function xOf(t) { return right - (now - t) / WINDOW_MS * (right - left); }
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    var minGap = ctx.measureText("00:00:00").width + 12;
    var lastLabel = -Infinity;
    for (var t = Math.ceil((now - WINDOW_MS) / TICK_MS) * TICK_MS; t <= now; t += TICK_MS) {
      var x = Math.round(xOf(t)) + 0.5;
      ctx.beginPath();
      ctx.moveTo(x, upper);
      ctx.lineTo(x, lower + 4);
      ctx.stroke();
      var text = formatClock(t);
      var half = ctx.measureText(text).width / 2;
      if (x - half < left - 4 || x + half > width || x - lastLabel < minGap) continue;
      ctx.fillText(text, x, lower + 6);
      lastLabel = x;
    }

    ctx.save();
    ctx.beginPath();
    ctx.rect(left, 0, right - left, height);
    ctx.clip();
    this.points.forEach(function (list, i) {
      if (list.length === 0) return;
      ctx.strokeStyle = color(SWATCHES[i]);
      ctx.lineWidth = 2;
      ctx.lineJoin = "round";
      ctx.beginPath();
      list.forEach(function (p, j) {
        var px = xOf(p.t);
        var py = lower - (p.v / top) * plotHeight;
        if (j === 0) ctx.moveTo(px, py); else ctx.lineTo(px, py);
      });
      ctx.stroke();
      if (list.length === 1) {
        ctx.fillStyle = color(SWATCHES[i]);
        ctx.beginPath();
        ctx.arc(xOf(list[0].t), lower - (list[0].v / top) * plotHeight, 2.5, 0, 2 * Math.PI);
        ctx.fill();
      }
    });
    ctx.restore();
  };

  function charts(id, format, axis) {
    var boxes = document.querySelectorAll("#" + id + " .metrics-chart");
    return Array.prototype.map.call(boxes, function (box) { return new Chart(box, format, axis); });
  }

  var all = {
    cpu: charts("cpu", formatPercent),
    ram: charts("ram", formatBytes, byteAxis),
    rtt: charts("rtt", formatMs),
    conns: charts("conns", formatCount, countAxis)
  };

  function drawAll() {
    var now = Date.now();
    Object.keys(all).forEach(function (key) {
      all[key].forEach(function (chart) { chart.draw(now); });
    });
  }

  var status = document.getElementById("status");

  function show(sample, elapsed) {
    var now = Date.now();
    all.cpu[0].push(now, [sample.pid.cpu]);
    all.cpu[1].push(now, [sample.os.cpu]);
    all.ram[0].push(now, [sample.pid.ram]);
    all.ram[1].push(now, [sample.os.ram, sample.os.total_ram]);
    all.rtt[0].push(now, [elapsed]);
    all.conns[0].push(now, [sample.pid.conns]);
    all.conns[1].push(now, [sample.os.conns]);
    drawAll();
    status.className = "metrics-status";
    status.textContent = "Загрузка системы: " + decimal(sample.os.load_avg, 2) + " · обновлено " + formatClock(now);
  }

  function poll() {
    var started = performance.now();
    fetch(window.location.href, {
      headers: { Accept: "application/json" },
      credentials: "same-origin",
      cache: "no-store"
    }).then(function (response) {
      if (!response.ok) throw new Error("HTTP " + response.status);
      return response.json();
    }).then(function (sample) {
      show(sample, performance.now() - started);
    }).catch(function (error) {
      status.className = "metrics-status metrics-status--error";
      status.textContent = "Нет данных: " + error.message;
    }).then(function () {
      setTimeout(poll, POLL_DELAY_MS);
    });
  }

  window.addEventListener("resize", drawAll);
  // The colours follow the reader's light or dark mode.
  if (window.matchMedia) {
    var scheme = window.matchMedia("(prefers-color-scheme: dark)");
    var redraw = function () { css = getComputedStyle(document.documentElement); drawAll(); };
    if (scheme.addEventListener) scheme.addEventListener("change", redraw);
  }

  poll();
})();
