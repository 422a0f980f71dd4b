// The overlay page: takes the comments the viewer pushes over its WebSocket and draws them.
// Every comment carries its program and sequence number: the page draws each number once,
// and after a reconnect tells the viewer what it has, so that it sends what was missed.
// Texts go in with textContent only, never as markup.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const token = params.get('token') || '';
  // For tests and measurements: what was drawn, with the delay from the viewer's hand-over.
  const recording = params.get('record') === '1';
  const screen = document.getElementById('comments');

  const look = {
    layout: 'chat',
    duration: 10,
    handles: true,
    ownComments: true,
    max: 30,
  };
  let program = null;
  let lastSeq = 0;
  let socket = null;
  let retryMs = 250;
  const onScreen = []; // {element, timer, animation}
  const lanes = []; // scrolling: the time each lane is free again
  const state = { drawn: [], delays: [], received: 0, gaps: 0, opened: 0 };

  const segmenter = typeof Intl === 'object' && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

  // The text as nodes: runs of single code points as they are, each cluster of several code
  // points in a span that is never broken. The nodes' textContent is the text itself.
  function fillText(element, text) {
    if (!segmenter || text.length < 2) {
      element.textContent = text;
      return;
    }
    let run = '';
    for (const { segment } of segmenter.segment(text)) {
      const single = segment.length === 1 || (segment.length === 2 && segment.codePointAt(0) > 0xffff);
      if (single) {
        run += segment;
        continue;
      }
      if (run) {
        element.appendChild(document.createTextNode(run));
        run = '';
      }
      const cluster = document.createElement('span');
      cluster.className = 'g';
      cluster.textContent = segment;
      element.appendChild(cluster);
    }
    if (run)
      element.appendChild(document.createTextNode(run));
  }

  function applyLook(next) {
    if (next.layout === 'chat' || next.layout === 'scroll') {
      if (next.layout !== look.layout)
        clear();
      look.layout = next.layout;
    }
    screen.className = look.layout;
    if (typeof next.font === 'string' && next.font)
      screen.style.fontFamily = next.font; // ignored by the browser when it is no font list
    if (Number.isFinite(next.size) && next.size > 0)
      screen.style.fontSize = next.size + 'px';
    if (typeof next.color === 'string' && CSS.supports('color', next.color))
      screen.style.color = next.color;
    if (typeof next.outline === 'string' && CSS.supports('color', next.outline))
      screen.style.setProperty('--outline', next.outline);
    if (Number.isFinite(next.duration) && next.duration > 0)
      look.duration = next.duration;
    if (typeof next.handles === 'boolean')
      look.handles = next.handles;
    if (typeof next.ownComments === 'boolean')
      look.ownComments = next.ownComments;
    if (Number.isInteger(next.max) && next.max > 0)
      look.max = next.max;
    while (onScreen.length > look.max)
      remove(onScreen[0]);
  }

  function remove(item) {
    const index = onScreen.indexOf(item);
    if (index >= 0)
      onScreen.splice(index, 1);
    clearTimeout(item.timer);
    if (item.animation)
      item.animation.cancel();
    item.element.remove();
  }

  function clear() {
    while (onScreen.length)
      remove(onScreen[0]);
    lanes.length = 0;
  }

  function makeElement(message) {
    const element = document.createElement('div');
    element.className = 'comment';
    if (look.handles && typeof message.name === 'string' && message.name) {
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = message.name;
      element.appendChild(name);
    }
    const text = document.createElement('span');
    text.className = 'text';
    fillText(text, message.text);
    element.appendChild(text);
    return { element, text };
  }

  function showChat(item) {
    screen.appendChild(item.element);
    const stay = look.duration * 1000;
    item.timer = setTimeout(() => {
      item.element.classList.add('fading');
      item.timer = setTimeout(() => remove(item), 1000);
    }, stay);
  }

  function showScrolling(item) {
    const element = item.element;
    screen.appendChild(element);
    const width = screen.clientWidth;
    const lineHeight = parseFloat(getComputedStyle(screen).fontSize) * 1.25;
    const laneCount = Math.max(1, Math.floor(screen.clientHeight / lineHeight));
    const own = element.offsetWidth;
    const needed = Math.min(laneCount, Math.max(1, Math.round(element.offsetHeight / lineHeight)));
    const duration = look.duration * 1000;
    const now = performance.now();
    // The first lanes whose last comment has wholly come in; else those free soonest.
    let best = 0;
    let bestFree = Infinity;
    for (let lane = 0; lane + needed <= laneCount; ++lane) {
      let free = 0;
      for (let i = lane; i < lane + needed; ++i)
        free = Math.max(free, lanes[i] || 0);
      if (free <= now) {
        best = lane;
        break;
      }
      if (free < bestFree) {
        best = lane;
        bestFree = free;
      }
    }
    const speed = (width + own) / duration;
    for (let i = best; i < best + needed; ++i)
      lanes[i] = now + own / speed + 100;
    element.style.top = best * lineHeight + 'px';
    item.animation = element.animate(
      [{ transform: 'translateX(0)' }, { transform: 'translateX(' + -(width + own) + 'px)' }],
      { duration, easing: 'linear' });
    item.animation.onfinish = () => remove(item);
  }

  function draw(message) {
    if (!look.ownComments && message.owner)
      return;
    const made = makeElement(message);
    const item = { element: made.element, timer: 0, animation: null };
    onScreen.push(item);
    if (look.layout === 'scroll')
      showScrolling(item);
    else
      showChat(item);
    while (onScreen.length > look.max)
      remove(onScreen[0]);
    if (recording) {
      const at = message.at;
      state.drawn.push({ program: message.program, seq: message.seq, text: made.text.textContent,
                         name: made.element.querySelector('.name') ? made.element.querySelector('.name').textContent : null });
      requestAnimationFrame(() => state.delays.push(Date.now() - at));
    }
  }

  function receive(event) {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    if (message.type === 'look') {
      applyLook(message);
    } else if (message.type === 'program') {
      if (message.program !== program) {
        clear();
        program = message.program;
        lastSeq = 0;
      }
    } else if (message.type === 'comment' && typeof message.text === 'string') {
      if (message.program !== program) {
        clear();
        program = message.program;
        lastSeq = 0;
      }
      if (!(message.seq > lastSeq))
        return; // drawn already
      if (message.seq !== lastSeq + 1)
        ++state.gaps; // older than the viewer keeps
      lastSeq = message.seq;
      ++state.received;
      draw(message);
    }
  }

  function connect() {
    const url = 'ws://' + location.host + '/overlay/socket?token=' + encodeURIComponent(token);
    socket = new WebSocket(url);
    socket.onopen = () => {
      retryMs = 250;
      ++state.opened;
      socket.send(JSON.stringify({ type: 'hello', program: program, after: lastSeq }));
    };
    socket.onmessage = receive;
    socket.onclose = () => {
      socket = null;
      setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, 5000);
    };
  }

  if (recording) {
    window.overlay = {
      state,
      get program() { return program; },
      get lastSeq() { return lastSeq; },
      drop() { if (socket) socket.close(); },
    };
  }
  connect();
})();
