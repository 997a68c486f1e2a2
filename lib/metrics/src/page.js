// The live metrics page, served at the page's own address with "?asset=script":
// polls that address for the latest sample and charts it.
(function () {
  "use strict";

  // The server samples every 3 s; asking slightly sooner keeps every sample.
  var POLL_DELAY_MS = 2800;
  var MAX_POINTS = 50;

  var css = getComputedStyle(document.documentElement);
  function color(name) { return css.getPropertyValue(name).trim(); }

  function formatBytes(n) {
    var units = ["Б", "КБ", "МБ", "ГБ", "ТБ", "ПБ"];
    var i = 0;
    while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
    return n.toFixed(1) + " " + units[i];
  }
  function formatPercent(n) { return n.toFixed(1) + "%"; }
  function formatMs(n) { return n.toFixed(1) + " мс"; }
  function formatCount(n) { return String(Math.round(n)); }

  function Chart(id, series, format, ceiling) {
    this.ceiling = ceiling || niceCeiling;
    var section = document.getElementById(id);
    this.canvas = section.querySelector("canvas");
    this.series = series;
    this.format = format;
    this.points = series.map(function () { return []; });
    var box = section.querySelector(".figures");
    this.values = series.map(function (s) {
      var figure = document.createElement("span");
      figure.className = "figure";
      var swatch = document.createElement("span");
      swatch.className = "swatch";
      swatch.style.background = color(s.color);
      var label = document.createElement("span");
      label.className = "label";
      label.textContent = s.label;
      var value = document.createElement("span");
      value.className = "value";
      value.textContent = "–";
      figure.appendChild(swatch);
      figure.appendChild(label);
      figure.appendChild(value);
      box.appendChild(figure);
      return value;
    });
  }

  Chart.prototype.push = function (values) {
    for (var i = 0; i < values.length; i++) {
      var list = this.points[i];
      list.push(values[i]);
      if (list.length > MAX_POINTS) list.shift();
      this.values[i].textContent = this.format(values[i]);
    }
    this.draw();
  };

  var GRID_LINES = 4;

  // A "nice" upper bound for the axis, so the gridlines land on round figures.
  function niceCeiling(max) {
    if (!(max > 0)) return 1;
    var step = Math.pow(10, Math.floor(Math.log10(max)));
    var factors = [1, 2, 2.5, 5, 10];
    for (var i = 0; i < factors.length; i++) {
      if (factors[i] * step >= max) return factors[i] * step;
    }
    return 10 * step;
  }
  // Byte axes are round in the unit they are shown in (KB, MB, GB ...).
  function byteCeiling(max) {
    var unit = 1;
    while (max >= 1024 * unit) unit *= 1024;
    return niceCeiling(max / unit) * unit;
  }
  // Count axes keep whole numbers on every gridline.
  function countCeiling(max) {
    return Math.max(GRID_LINES, Math.ceil(niceCeiling(max) / GRID_LINES) * GRID_LINES);
  }

  Chart.prototype.draw = function () {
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
      list.forEach(function (v) { if (v > max) max = v; });
    });
    var top = this.ceiling(max);

    ctx.font = "11px system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif";
    var labelWidth = Math.max(ctx.measureText(this.format(top)).width, 24) + 8;
    var left = labelWidth, right = width - 4, upper = 8, lower = height - 8;
    var plotHeight = lower - upper;

    ctx.strokeStyle = color("--grid");
    ctx.fillStyle = color("--muted");
    ctx.lineWidth = 1;
    ctx.textAlign = "right";
    ctx.textBaseline = "middle";
    var lines = GRID_LINES;
    for (var g = 0; g <= lines; g++) {
      var y = Math.round(upper + plotHeight * g / lines) + 0.5;
      ctx.beginPath();
      ctx.moveTo(left, y);
      ctx.lineTo(right, y);
      ctx.stroke();
      ctx.fillText(this.format(top * (lines - g) / lines), left - 6, y);
    }

    var stepX = (right - left) / (MAX_POINTS - 1);
    var self = this;
    this.points.forEach(function (list, i) {
      if (list.length === 0) return;
      var offset = MAX_POINTS - list.length;
      ctx.strokeStyle = color(self.series[i].color);
      ctx.lineWidth = 2;
      ctx.lineJoin = "round";
      ctx.beginPath();
      list.forEach(function (v, j) {
        var x = left + (offset + j) * stepX;
        var y = lower - (v / top) * plotHeight;
        if (j === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      });
      ctx.stroke();
    });
  };

  var charts = {
    cpu: new Chart("cpu", [
      { label: "Процесс", color: "--c1" },
      { label: "Система", color: "--c2" }
    ], formatPercent),
    ram: new Chart("ram", [
      { label: "Процесс", color: "--c1" },
      { label: "Система", color: "--c2" },
      { label: "Всего", color: "--c3" }
    ], formatBytes, byteCeiling),
    rtt: new Chart("rtt", [
      { label: "Ответ", color: "--c1" }
    ], formatMs),
    conns: new Chart("conns", [
      { label: "Процесс", color: "--c1" },
      { label: "Система", color: "--c2" }
    ], formatCount, countCeiling)
  };

  var status = document.getElementById("status");

  function show(sample, elapsed) {
    charts.cpu.push([sample.pid.cpu, sample.os.cpu]);
    charts.ram.push([sample.pid.ram, sample.os.ram, sample.os.total_ram]);
    charts.rtt.push([elapsed]);
    charts.conns.push([sample.pid.conns, sample.os.conns]);
    status.className = "";
    status.textContent = "Загрузка системы: " + sample.os.load_avg.toFixed(2) +
      " · обновлено " + new Date().toLocaleTimeString("ru-RU");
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
      status.className = "error";
      status.textContent = "Нет данных: " + error.message;
    }).then(function () {
      setTimeout(poll, POLL_DELAY_MS);
    });
  }

  window.addEventListener("resize", function () {
    Object.keys(charts).forEach(function (key) { charts[key].draw(); });
  });

  poll();
})();
