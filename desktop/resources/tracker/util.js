
// Helpers of the map page: loading the marker file and reading its elements.
var kxUtil = (function () {
  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  function number(element, name) {
    var value = parseFloat(element.getAttribute(name));
    return isNaN(value) ? 0 : value;
  }

  // Segments of markers in file order; the first label carries the over-speed value, in the unit
  // the markers' speeds are in.
  function readTrack(doc) {
    var track = { segments: [], overSpeed: Infinity, totalTime: '' };
    var labels = doc.getElementsByTagName('label');
    for (var i = 0; i < labels.length; i++) {
      var label = labels[i];
      if (label.hasAttribute('lspeed')) {
        track.overSpeed = number(label, 'lspeed');
      }
      var markers = [];
      var elements = label.getElementsByTagName('marker');
      for (var j = 0; j < elements.length; j++) {
        var e = elements[j];
        markers.push({
          findex: e.getAttribute('findex') || '',
          lat: number(e, 'lat'),
          lng: number(e, 'lng'),
          speed: number(e, 'speed'),
          html: e.getAttribute('html') || '',
          label: e.getAttribute('label') || ''
        });
      }
      track.segments.push({ markers: markers });
    }
    var rtime = doc.getElementsByTagName('rtime');
    if (rtime.length > 0) {
      track.totalTime = rtime[0].getAttribute('rtime') || '';
    }
    return track;
  }

  function loadTrack(url, done, failed) {
    var request = new XMLHttpRequest();
    request.open('GET', url, true);
    request.onload = function () {
      var doc = request.responseXML;
      if (!doc) {
        doc = new DOMParser().parseFromString(request.responseText, 'application/xml');
      }
      if (!doc || doc.getElementsByTagName('parsererror').length > 0) {
        failed();
        return;
      }
      done(readTrack(doc));
    };
    request.onerror = failed;
    request.send();
  }

  return { escapeHtml: escapeHtml, readTrack: readTrack, loadTrack: loadTrack };
})();
// The server ends this response with a NUL byte, which lands in this comment.