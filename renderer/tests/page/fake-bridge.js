// Scripted stand-in for the native side, installed before the page loads.
// It installs the same window.chrome.webview shim the application injects and a
// window.webkit message handler that records each request and answers it from
// a script: window.__fake.configure({state, replies}) where replies maps a
// channel to one reply ({data} or {error, kind}), a list of replies used in
// turn (the last one repeats), or {hold: true} to keep the request open until
// the test answers it with window.__fake.answer(channel, reply).
(function () {
  var listeners = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function (m) {
      window.webkit.messageHandlers.vuzur.postMessage(JSON.stringify(m));
    },
    addEventListener: function (t, cb) {
      if (t === 'message') listeners.push(cb);
    },
    removeEventListener: function (t, cb) {
      var i = listeners.indexOf(cb);
      if (i >= 0) listeners.splice(i, 1);
    },
  };
  window.__vuzurPush = function (d) {
    listeners.slice().forEach(function (cb) {
      try {
        cb({ data: d });
      } catch (e) {}
    });
  };

  var fake = {
    state: null,
    replies: {},
    sent: [],
    held: [],
    configure: function (cfg) {
      if (cfg.state) fake.state = cfg.state;
      if (cfg.replies) Object.assign(fake.replies, cfg.replies);
    },
    channels: function () {
      return fake.sent.map(function (r) {
        return r.channel;
      });
    },
    push: function (message) {
      window.__vuzurPush(JSON.parse(JSON.stringify(message)));
    },
    setState: function (patch) {
      fake.state = Object.assign({}, fake.state, patch);
      fake.push({ type: 'event', channel: 'state', data: fake.state });
    },
    answer: function (channel, reply) {
      var i = fake.held.findIndex(function (r) {
        return r.channel === channel;
      });
      if (i < 0) throw new Error('no held request on ' + channel);
      var req = fake.held.splice(i, 1)[0];
      fake.reply(req, reply);
    },
    reply: function (req, reply) {
      var msg = { type: 'rpc', id: req.id };
      if (reply && typeof reply.error === 'string') {
        msg.ok = false;
        msg.error = reply.error;
        msg.kind = reply.kind || 'error';
      } else {
        msg.ok = true;
        msg.data = reply && 'data' in reply ? reply.data : null;
      }
      setTimeout(function () {
        fake.push(msg);
      }, 0);
    },
    nextReply: function (channel) {
      var r = fake.replies[channel];
      if (Array.isArray(r)) return r.length > 1 ? r.shift() : r[0];
      if (r) return r;
      if (channel === 'model:state') return { data: fake.state };
      return { data: null };
    },
  };
  window.__fake = fake;

  window.webkit = {
    messageHandlers: {
      vuzur: {
        postMessage: function (text) {
          var req = JSON.parse(text);
          fake.sent.push(req);
          var reply = fake.nextReply(req.channel);
          if (reply && reply.hold) fake.held.push(req);
          else fake.reply(req, reply);
        },
      },
    },
  };
})();
