#include "platform/browser_agent.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace browser {

namespace {

// The agent. "@KEY@" is replaced by the page's key; nothing else is ever put into this text.
const char *const kAgentScript = R"JS(
(function mirellonAgent() {
  'use strict';
  // Once per document (a frame's first empty document and the one that follows may share a window).
  if (document.__mirellonAgentDoc) return;
  var KEY_HEX = '@KEY@';

  // --- SHA-256, HMAC and the seal of messages between frames --------------------------------------
  var K = new Uint32Array([
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2]);
  var W = new Uint32Array(64);

  function sha256(m) {
    var len = m.length, total = ((len + 9 + 63) >> 6) << 6;
    var b = new Uint8Array(total);
    b.set(m);
    b[len] = 0x80;
    var dv = new DataView(b.buffer);
    dv.setUint32(total - 8, Math.floor(len / 0x20000000));
    dv.setUint32(total - 4, (len * 8) >>> 0);
    var h = new Uint32Array([0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]);
    for (var o = 0; o < total; o += 64) {
      var i;
      for (i = 0; i < 16; i++) W[i] = dv.getUint32(o + i * 4);
      for (i = 16; i < 64; i++) {
        var x = W[i - 15], y = W[i - 2];
        var s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
        var s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
        W[i] = (W[i - 16] + s0 + W[i - 7] + s1) | 0;
      }
      var a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
      for (i = 0; i < 64; i++) {
        var S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
        var ch = (e & f) ^ (~e & g);
        var t1 = (hh + S1 + ch + K[i] + W[i]) | 0;
        var S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
        var mj = (a & bb) ^ (a & c) ^ (bb & c);
        var t2 = (S0 + mj) | 0;
        hh = g; g = f; f = e; e = (d + t1) | 0; d = c; c = bb; bb = a; a = (t1 + t2) | 0;
      }
      h[0] += a; h[1] += bb; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    var out = new Uint8Array(32), odv = new DataView(out.buffer);
    for (var j = 0; j < 8; j++) odv.setUint32(j * 4, h[j]);
    return out;
  }

  function concat() {
    var n = 0, i;
    for (i = 0; i < arguments.length; i++) n += arguments[i].length;
    var out = new Uint8Array(n), at = 0;
    for (i = 0; i < arguments.length; i++) { out.set(arguments[i], at); at += arguments[i].length; }
    return out;
  }

  function hmac(key, msg) {
    if (key.length > 64) key = sha256(key);
    var k = new Uint8Array(64); k.set(key);
    var ip = new Uint8Array(64), op = new Uint8Array(64);
    for (var i = 0; i < 64; i++) { ip[i] = k[i] ^ 0x36; op[i] = k[i] ^ 0x5c; }
    return sha256(concat(op, sha256(concat(ip, msg))));
  }

  function hex(b) {
    var s = '';
    for (var i = 0; i < b.length; i++) s += (b[i] < 16 ? '0' : '') + b[i].toString(16);
    return s;
  }

  function fromHex(s) {
    var b = new Uint8Array(s.length >> 1);
    for (var i = 0; i < b.length; i++) b[i] = parseInt(s.substr(i * 2, 2), 16);
    return b;
  }

  var utf8 = new TextEncoder(), unutf8 = new TextDecoder();
  var rootKey = fromHex(KEY_HEX);
  var sealKey = hmac(rootKey, utf8.encode('seal'));
  var signKey = hmac(rootKey, utf8.encode('sign'));

  function keystream(nonce, n) {
    var out = new Uint8Array(n), ctr = new Uint8Array(4);
    for (var blk = 0, at = 0; at < n; blk++, at += 32) {
      ctr[0] = blk >>> 24; ctr[1] = (blk >>> 16) & 255; ctr[2] = (blk >>> 8) & 255; ctr[3] = blk & 255;
      var k = sha256(concat(sealKey, nonce, ctr));
      out.set(k.subarray(0, Math.min(32, n - at)), at);
    }
    return out;
  }

  function seal(obj) {
    var plain = utf8.encode(JSON.stringify(obj));
    var nonce = crypto.getRandomValues(new Uint8Array(16));
    var ks = keystream(nonce, plain.length);
    for (var i = 0; i < plain.length; i++) plain[i] ^= ks[i];
    return { mirellonAgent: 1, n: nonce, c: plain, t: hmac(signKey, concat(nonce, plain)) };
  }

  function unseal(d) {
    if (!(d.n instanceof Uint8Array) || d.n.length !== 16 || !(d.c instanceof Uint8Array) ||
        !(d.t instanceof Uint8Array) || d.t.length !== 32) return null;
    var t = hmac(signKey, concat(d.n, d.c)), diff = 0;
    for (var i = 0; i < 32; i++) diff |= t[i] ^ d.t[i];
    if (diff !== 0) return null;
    var ks = keystream(d.n, d.c.length), plain = new Uint8Array(d.c.length);
    for (i = 0; i < plain.length; i++) plain[i] = d.c[i] ^ ks[i];
    try { return JSON.parse(unutf8.decode(plain)); } catch (x) { return null; }
  }

  // --- the document ---------------------------------------------------------------------------------
  function classOf(el) { var c = el.getAttribute('class'); return c === null ? '' : c; }

  function firstByIdOrName(name) {
    var all = document.getElementsByTagName('*');
    for (var i = 0; i < all.length; i++)
      if (all[i].id === name || all[i].getAttribute('name') === name) return all[i];
    return null;
  }

  function findElement(s) {
    var list, i;
    switch (s.by) {
    case 'id': return document.getElementById(s.name);
    case 'tag':
      list = document.getElementsByTagName(s.tag);
      for (i = 0; i < list.length; i++) if (list[i].getAttribute('name') === s.name) return list[i];
      return null;
    case 'tagIndex': return document.getElementsByTagName(s.tag)[s.index] || null;
    case 'form':
      var form = document.forms.namedItem(s.form);
      if (!form) return null;
      var item = form.elements.namedItem(s.name);
      if (item && item.nodeType === undefined) item = item[0];
      return item || null;
    case 'class':
      list = document.getElementsByTagName('*');
      for (i = 0; i < list.length; i++) if (classOf(list[i]) === s.name) return list[i];
      return null;
    case 'body': return document.body;
    case 'page': return document.documentElement;
    }
    return null;
  }

  function readProperty(el, p) {
    switch (p) {
    case 'value': return el.value === undefined ? null : el.value;
    case 'innerHTML': return el.innerHTML;
    case 'innerText': return el.innerText;
    case 'display': return el.style ? el.style.display : null;
    }
    throw new Error('unknown property ' + p);
  }

  function writeProperty(el, p, v) {
    switch (p) {
    case 'value': el.value = v; return;
    case 'innerHTML': el.innerHTML = v; return;
    case 'innerText': el.innerText = v; return;
    case 'display': el.style.display = v; return;
    }
    throw new Error('unknown property ' + p);
  }

  function childWindow(step) {
    var el, list, i;
    if (step.k === 'i') return step.v >= 0 && step.v < window.frames.length ? window.frames[step.v] : null;
    if (step.k === 'n') {
      list = document.querySelectorAll('iframe, frame');
      for (i = 0; i < list.length; i++) if (list[i].getAttribute('name') === step.v) return list[i].contentWindow;
      return null;
    }
    el = firstByIdOrName(step.v);
    return el && el.tagName === 'IFRAME' ? el.contentWindow : null;
  }

  // A frame whose document came without an agent (an about:blank frame may get none) and that shares
  // this frame's origin gets a copy of this agent, run in the same world.
  function ensureAgent(w) {
    try {
      if (w.document && !w.document.__mirellonAgentDoc) w.eval('(' + mirellonAgent.toString() + ')()');
    } catch (x) { }
  }

  function isChild(w) {
    for (var i = 0; i < window.frames.length; i++) if (window.frames[i] === w) return true;
    return false;
  }

  // Runs in the page's own world; reads the calls from its own element, writes the result back there.
  var PAGE_CALL = "(function (s) { try {" +
    " var steps = JSON.parse(s.getAttribute('data-mirellon-call')), cur, i;" +
    " for (i = 0; i < steps.length; i++) {" +
    "  var names = String(steps[i].fn).split('.'), owner = i === 0 ? window : cur, j;" +
    "  for (j = 0; j < names.length - 1; j++) { if (owner == null) break; owner = owner[names[j]]; }" +
    "  var fn = owner == null ? undefined : owner[names[names.length - 1]];" +
    "  if (typeof fn !== 'function') throw new Error('not a function: ' + steps[i].fn);" +
    "  cur = fn.apply(owner, steps[i].args);" +
    " }" +
    " var out; try { out = JSON.stringify(cur === undefined ? null : cur); } catch (x) { out = 'null'; }" +
    " s.setAttribute('data-mirellon-result', out === undefined ? 'null' : out);" +
    "} catch (e) { s.setAttribute('data-mirellon-error', String(e && e.message || e)); } })(document.currentScript);";

  function callPage(steps) {
    var host = document.head || document.documentElement;
    if (!host) return { found: false, error: 'no document' };
    var s = document.createElement('script');
    s.setAttribute('data-mirellon-call', JSON.stringify(steps));
    s.textContent = PAGE_CALL;
    host.appendChild(s);
    var res = s.getAttribute('data-mirellon-result'), err = s.getAttribute('data-mirellon-error');
    s.remove();
    if (err !== null) return { found: false, error: err };
    if (res === null) return { found: false, error: 'the page does not run scripts' };
    return { found: true, value: JSON.parse(res) };
  }

  function hit(v) { return { found: true, value: v === undefined ? null : v }; }
  var MISS = { found: false, value: null };

  function perform(a) {
    try {
      var el, i, list;
      switch (a.op) {
      case 'get': el = findElement(a.el); return el ? hit(readProperty(el, a.prop)) : MISS;
      case 'set': el = findElement(a.el); if (!el) return MISS; writeProperty(el, a.prop, a.value); return hit(null);
      case 'click': el = findElement(a.el); if (!el) return MISS; el.click(); return hit(null);
      case 'clickClass':
        list = document.getElementsByTagName('*');
        for (i = 0; i < list.length; i++) {
          if (classOf(list[i]) !== a.name) continue;
          try { list[i].click(); return hit(null); } catch (x) { }
        }
        return MISS;
      case 'focus': el = findElement(a.el); if (!el) return MISS; el.focus(); return hit(null);
      case 'exists': return findElement(a.el) ? hit(true) : MISS;
      case 'submitFirstForm':
        if (!document.forms.length) return MISS;
        HTMLFormElement.prototype.submit.call(document.forms[0]);
        return hit(null);
      case 'bodyHtml': return document.body ? hit(document.body.innerHTML) : MISS;
      case 'pageHtml':
        el = document.body && document.body.parentElement;
        if (!el) return MISS;
        return hit(el.innerText ? el.outerHTML : '');
      case 'cookie': return hit(document.cookie);
      case 'setCookie': document.cookie = a.value; return hit(null);
      case 'isIFrame': el = firstByIdOrName(a.name); return el ? hit(el.tagName === 'IFRAME') : MISS;
      case 'call': return callPage(a.steps);
      }
      return { found: false, value: null, error: 'unknown action' };
    } catch (x) {
      return { found: false, value: null, error: String(x && x.message || x) };
    }
  }

  // --- requests -------------------------------------------------------------------------------------
  var relays = new Map(); // request id -> where its reply goes
  var seen = new Set();   // nonces of requests already taken

  function handle(req, answer) {
    if (!req.path.length) {
      var results = [];
      for (var i = 0; i < req.actions.length; i++) results.push(perform(req.actions[i]));
      answer({ kind: 'rep', id: req.id, status: 'ok', results: results });
      return;
    }
    var w = null;
    try { w = childWindow(req.path[0]); } catch (x) { }
    if (!w) { answer({ kind: 'rep', id: req.id, status: 'noframe' }); return; }
    ensureAgent(w);
    relays.set(req.id, answer);
    w.postMessage(seal({ kind: 'req', id: req.id, path: req.path.slice(1), actions: req.actions }), '*');
  }

  var ownDocument = document;
  function onMessage(e) {
    // An agent of a document the window no longer shows leaves the messages to the current one.
    if (window.document !== ownDocument) { window.removeEventListener('message', onMessage, true); return; }
    var d = e.data;
    if (!d || typeof d !== 'object' || d.mirellonAgent !== 1) return;
    e.stopImmediatePropagation();
    var m = unseal(d);
    if (!m) return;
    if (m.kind === 'req') {
      if (window.parent === window || e.source !== window.parent) return;
      var nonce = hex(d.n);
      if (seen.has(nonce)) return;
      seen.add(nonce);
      var parent = e.source;
      handle(m, function (rep) { parent.postMessage(seal(rep), '*'); });
    } else if (m.kind === 'rep') {
      if (!isChild(e.source)) return;
      var to = relays.get(m.id);
      if (!to) return;
      relays.delete(m.id);
      to(m);
    }
  }
  window.addEventListener('message', onMessage, true);

  var documentId = hex(crypto.getRandomValues(new Uint8Array(16)));
  document.__mirellonAgentDoc = documentId;

  if (window === window.top && typeof qt !== 'undefined' && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var bridge = channel.objects.mirellonBridge;
      bridge.request.connect(function (json) {
        var req;
        try { req = JSON.parse(json); } catch (x) { return; }
        // A request meant for the document this one replaced is refused, never carried out here.
        if (req.doc !== documentId) {
          bridge.reply(JSON.stringify({ kind: 'rep', id: req.id, status: 'changed' }));
          return;
        }
        handle(req, function (rep) { bridge.reply(JSON.stringify(rep)); });
      });
      bridge.hello(documentId);
      // Told once the document has loaded, whatever the browser's own load reports make of it.
      var told = false;
      function loaded() {
        if (told || window.document !== ownDocument) return;
        told = true;
        bridge.loaded(documentId, String(location.href));
      }
      if (document.readyState === 'complete') loaded();
      else window.addEventListener('load', loaded);
    });
  }
})();
)JS";

QString channelScript()
{
    static const QString source = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("qwebchannel.js is missing from the Qt WebChannel library");
        return QString::fromUtf8(f.readAll());
    }();
    return source;
}

QString randomKeyHex()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QJsonArray pathJson(const FramePath &path)
{
    QJsonArray out;
    for (const FrameStep &s : path) {
        switch (s.kind) {
        case FrameStep::Kind::Element: out.append(QJsonObject{{"k", "e"}, {"v", s.name}}); break;
        case FrameStep::Kind::Name: out.append(QJsonObject{{"k", "n"}, {"v", s.name}}); break;
        case FrameStep::Kind::Index: out.append(QJsonObject{{"k", "i"}, {"v", s.index}}); break;
        }
    }
    return out;
}

Outcome outcomeFromJson(const QJsonValue &v)
{
    const QJsonObject o = v.toObject();
    Outcome out;
    out.found = o.value("found").toBool();
    out.value = o.value("value");
    if (out.value.isUndefined())
        out.value = QJsonValue(QJsonValue::Null);
    out.error = o.value("error").toString();
    return out;
}

} // namespace

AgentBridge::AgentBridge(AgentLink *link) : QObject(link), m_link(link) {}

void AgentBridge::hello(const QString &documentId) { m_link->onHello(documentId); }

void AgentBridge::loaded(const QString &documentId, const QString &address) { m_link->onLoaded(documentId, address); }

void AgentBridge::reply(const QString &json) { m_link->onReply(json); }

QString AgentLink::agentSource(const QString &keyHex)
{
    QString agent = QString::fromUtf8(kAgentScript);
    agent.replace(QStringLiteral("@KEY@"), keyHex);
    return channelScript() + QStringLiteral("\n") + agent;
}

AgentLink::AgentLink(QWebEnginePage *page, QObject *parent) : QObject(parent), m_page(page)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("mirellon-agent"));
    script.setSourceCode(agentSource(randomKeyHex()));
    script.setWorldId(kAgentWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    page->scripts().insert(script);

    m_channel = new QWebChannel(this);
    m_bridge = new AgentBridge(this);
    m_channel->registerObject(QStringLiteral("mirellonBridge"), m_bridge);
    page->setWebChannel(m_channel, kAgentWorld);

    connect(page, &QWebEnginePage::loadStarted, this, &AgentLink::onLoadStarted);
    connect(page, &QWebEnginePage::loadFinished, this, &AgentLink::onLoadFinished);
}

AgentLink::~AgentLink() = default;

void AgentLink::send(const FramePath &path, const QList<Action> &actions, ReplyCallback done, QObject *context)
{
    const quint64 id = ++m_nextId;
    QJsonArray list;
    for (const Action &a : actions)
        list.append(a.toJson());
    Pending p;
    p.request = QJsonObject{{"id", QString::number(id)}, {"path", pathJson(path)}, {"actions", list}};
    p.done = std::move(done);
    p.context = context;
    p.hasContext = context != nullptr;
    m_pending.insert(id, std::move(p));
    QTimer::singleShot(m_timeoutMs, this, [this, id] { finish(id, Status::Timeout, {}); });
    if (m_ready)
        dispatch(id);
    else
        m_queue.push_back(id);
}

void AgentLink::dispatch(quint64 id)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    it->sent = true;
    it->document = m_document;
    // Addressed to that document: an agent of another document refuses it.
    QJsonObject request = it->request;
    request.insert(QStringLiteral("doc"), m_document);
    emit m_bridge->request(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
}

void AgentLink::flush()
{
    while (m_ready && !m_queue.empty()) {
        const quint64 id = m_queue.front();
        m_queue.pop_front();
        dispatch(id);
    }
}

void AgentLink::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged(ready);
}

void AgentLink::documentShown(const QString &documentId)
{
    // Whatever went to another document will not be answered by it any more.
    QList<quint64> stale;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (it->sent && it->document != documentId)
            stale.append(it.key());
    for (quint64 id : stale)
        finish(id, Status::PageChanged, {});
}

void AgentLink::onHello(const QString &documentId)
{
    if (documentId != m_document) {
        m_document = documentId;
        documentShown(documentId);
        emit documentChanged();
    }
    setReady(true);
    flush();
}

void AgentLink::onLoaded(const QString &documentId, const QString &address)
{
    // Only the document shown now, once; an error page stands for a failed load, which the browser
    // reports itself.
    if (documentId != m_document || documentId == m_loadedDocument ||
        QUrl(address).scheme() == QLatin1String("chrome-error"))
        return;
    m_loadedDocument = documentId;
    emit documentLoaded();
}

void AgentLink::onLoadStarted()
{
    ++m_loads;
    setReady(false);
}

void AgentLink::onLoadFinished(bool ok)
{
    // While the link waits for a document, ask the agent which document the top frame shows. The same
    // one as before (a load that kept the document: a download, an empty answer, an aborted navigation)
    // brings no hello, so the link is ready again now; another document fails what went to the one
    // before at once, and its own hello makes the link ready; a document without an agent is told as
    // loaded here, as no agent tells it. Only then, and never once the window closes.
    if (m_closed || m_ready || m_document.isEmpty())
        return;
    QPointer<AgentLink> self(this);
    const quint64 load = m_loads;
    const QString asked = m_document;
    m_page->runJavaScript(QStringLiteral("typeof document.__mirellonAgentDoc === 'string' ? document.__mirellonAgentDoc : ''"),
                          kAgentWorld, [self, load, asked, ok](const QVariant &v) {
                              // No answer (the page went, or is going with its window: the
                              // browser then calls back with nothing, and the page must not be
                              // touched), or one from before another document said hello.
                              if (!self || self->m_closed || !v.isValid() || self->m_document != asked)
                                  return;
                              const QString shown = v.toString();
                              if (shown != asked)
                                  self->documentShown(shown);
                              if (shown.isEmpty()) {
                                  if (ok && load == self->m_loads)
                                      emit self->documentLoaded();
                                  return;
                              }
                              // The same document, and no other load started since (it would be leaving).
                              if (shown == asked && !self->m_ready && load == self->m_loads) {
                                  self->setReady(true);
                                  self->flush();
                              }
                          });
}

void AgentLink::onReply(const QString &json)
{
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    bool ok = false;
    const quint64 id = o.value("id").toString().toULongLong(&ok);
    if (!ok)
        return;
    const QString status = o.value("status").toString();
    if (status == QLatin1String("noframe")) {
        finish(id, Status::NoFrame, {});
        return;
    }
    if (status == QLatin1String("changed")) {
        // It reached the document that replaced the one it was meant for, which did nothing.
        finish(id, Status::PageChanged, {});
        return;
    }
    QList<Outcome> results;
    for (const QJsonValue &v : o.value("results").toArray())
        results.append(outcomeFromJson(v));
    finish(id, Status::Ok, results);
}

void AgentLink::finish(quint64 id, Status status, const QList<Outcome> &results)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    Pending p = std::move(*it);
    m_pending.erase(it);
    if (!p.done || (p.hasContext && !p.context))
        return;
    Reply r;
    r.status = status;
    r.results = results;
    p.done(r);
}

void AgentLink::failAll(Status status)
{
    if (status == Status::WindowClosed)
        m_closed = true;
    QList<Pending> open;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        open.append(std::move(*it));
    m_pending.clear();
    m_queue.clear();
    if (open.isEmpty())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [open = std::move(open), status] {
        Reply r;
        r.status = status;
        for (const Pending &p : open)
            if (p.done && !(p.hasContext && !p.context))
                p.done(r);
    });
}

} // namespace browser
