// Searches the site's index in the browser. Results are added as text, never as markup.
(function () {
    'use strict';
    var index = window.genorraSearchIndex || { documents: [], terms: {} };
    var kinds = { persons: 'person', families: 'family', places: 'place', sources: 'source', media: 'media' };

    function queryText() {
        var match = /[?&]q=([^&#]*)/.exec(window.location.search);
        if (!match) {
            return '';
        }
        try {
            return decodeURIComponent(match[1].replace(/\+/g, ' '));
        } catch (e) {
            return '';
        }
    }

    function idsForWord(word) {
        var key = '~' + word;
        return Object.prototype.hasOwnProperty.call(index.terms, key) ? index.terms[key] : [];
    }

    // Documents holding a word that begins with every word searched for, best matches first.
    function search(text) {
        var words = text.toLowerCase().split(/\s+/).filter(function (word) { return word.length > 0; });
        var scores = null;
        words.forEach(function (word) {
            var found = {};
            idsForWord(word).forEach(function (id) { found[id] = (found[id] || 0) + 1; });
            if (scores === null) {
                scores = found;
                return;
            }
            var both = {};
            Object.keys(scores).forEach(function (id) {
                if (found[id]) {
                    both[id] = scores[id] + found[id];
                }
            });
            scores = both;
        });
        if (scores === null) {
            return [];
        }
        return Object.keys(scores).map(Number).sort(function (a, b) {
            return (scores[b] - scores[a]) || (a - b);
        });
    }

    function show() {
        var text = queryText();
        var field = document.getElementById('searchField');
        if (field) {
            field.value = text;
        }
        var list = document.getElementById('searchResults');
        var status = document.getElementById('searchStatus');
        if (!list) {
            return;
        }
        while (list.firstChild) {
            list.removeChild(list.firstChild);
        }
        if (!text.trim()) {
            if (status) {
                status.textContent = '';
            }
            return;
        }
        var results = search(text);
        var shown = results.slice(0, 500);
        shown.forEach(function (id) {
            var document_ = index.documents[id];
            if (!document_) {
                return;
            }
            var item = document.createElement('li');
            var link = document.createElement('a');
            link.setAttribute('href', document_.url);
            link.textContent = document_.title;
            item.appendChild(link);
            // Persons and families can share a name: say which page it is.
            var kind = kinds[document_.url.split('/')[1]];
            if (kind) {
                var label = document.createElement('span');
                label.className = 'kind';
                label.textContent = ' (' + kind + ')';
                item.appendChild(label);
            }
            list.appendChild(item);
        });
        if (status) {
            status.textContent = results.length === 1 ? '1 page found.'
                : results.length + ' pages found' + (results.length > shown.length ? ', the first ' + shown.length + ' shown.' : '.');
        }
    }

    show();
}());
