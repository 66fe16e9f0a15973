// Stand-ins for modules only VS Code provides, for loading the extension under plain Node.js.
'use strict';

const Module = require('node:module');

// Makes require(name) give exports, for every module loaded after this.
function provide(name, exports) {
  const resolve = Module._resolveFilename;
  Module._resolveFilename = function (request, ...rest) {
    return request === name ? `fake:${name}` : resolve.call(this, request, ...rest);
  };
  require.cache[`fake:${name}`] = { id: name, filename: name, loaded: true, exports };
}

// An object whose every property and call gives itself: enough for a module that reaches into the
// editor's interface as it loads.
function anything() {
  const self = new Proxy(function () {}, {
    get: (_, key) => (key === '__esModule' || key === 'then' ? undefined : self),
    apply: () => self,
    construct: () => self,
  });
  return self;
}

module.exports = { provide, anything };
