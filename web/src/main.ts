import { mount } from 'svelte';
import './fonts.css';
import './page.css';
import App from './App.svelte';
import { installDocumentRules } from './lib/document';

installDocumentRules(document);

const target = document.getElementById('app');
if (target) mount(App, { target });
